"use client";

// The main window's settings dialog, whose code loads when it first opens
// (it stays mounted from then on); the list of keyboard shortcuts, which the
// help menu shows as well, is offered from the start.
import { useEffect, useState } from "react";
import { provideShellAction } from "@/features/shell/shell-actions";
import { lazyView } from "@/lib/lazy-view";
import type { SettingsDialogProps } from "./settings-dialog";

const SettingsDialog = lazyView(() => import("./settings-dialog").then((m) => m.SettingsDialog));
const ShortcutList = lazyView(() => import("./shortcuts").then((m) => m.ShortcutList));

export function SettingsHost(props: SettingsDialogProps) {
  useEffect(() => provideShellAction("ShortcutList", ShortcutList), []);
  const [opened, setOpened] = useState(props.open);
  if (props.open && !opened) setOpened(true);
  return opened ? <SettingsDialog {...props} /> : null;
}
