"use client";

// Offers the export dialog to the shell's menus and shortcut while a window
// is mounted; the main and the page windows both hold one.
import { useEffect } from "react";
import { provideShellAction } from "@/features/shell/shell-actions";
import { lazyView } from "@/lib/lazy-view";

// The dialog's code (the scene capture, the preview) loads when it first opens.
const ExportDialog = lazyView(() => import("./export-dialog").then((m) => m.ExportDialog));

export function ExportHost() {
  useEffect(() => provideShellAction("ExportDialog", ExportDialog), []);
  return null;
}
