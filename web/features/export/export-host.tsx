"use client";

// Offers the export dialog to the shell's menus and shortcut while a window
// is mounted; the main and the page windows both hold one.
import { useEffect } from "react";
import { provideShellAction } from "@/features/shell/shell-actions";
import { ExportDialog } from "./export-dialog";

export function ExportHost() {
  useEffect(() => provideShellAction("ExportDialog", ExportDialog), []);
  return null;
}
