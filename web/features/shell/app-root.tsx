"use client";

import { useEffect } from "react";
import { invokeCommand } from "@/lib/invoke";
import { shellBridge } from "@/lib/shell-bridge";
import { applyTheme, setThemePreference } from "@/lib/theme";
import { OpeningPlaceholder } from "./opening-placeholder";

function installTestHooks(): void {
  // Only a test build's bridge asks for these.
  if (!shellBridge()?.testHooks) return;
  window.__quorvaneTest = { invokeCommand, applyTheme, setThemePreference };
}

/** The root of every window; the window's shell grows inside it. */
export function AppRoot() {
  useEffect(() => {
    installTestHooks();
  }, []);
  return <OpeningPlaceholder mounted />;
}
