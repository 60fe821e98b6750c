"use client";

import { useSyncExternalStore } from "react";
import { dateFormatVersion, subscribeDateFormats } from "./date-format";

/** Redraws the caller when a date or time format changes. */
export function useDateFormats(): number {
  return useSyncExternalStore(subscribeDateFormats, dateFormatVersion, dateFormatVersion);
}
