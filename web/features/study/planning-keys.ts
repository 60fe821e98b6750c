"use client";

// The single-key shortcuts of the study views. Keys typed into a field, with
// a modifier, or while any dialog is open belong to someone else.
import { useEffect, useRef } from "react";

export type KeyBindings = Partial<Record<string, () => void>>;

export function keyIsOurs(e: KeyboardEvent): boolean {
  if (e.ctrlKey || e.metaKey || e.altKey) return false;
  const target = e.target as HTMLElement | null;
  if (target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))) return false;
  if (target?.closest?.("[contenteditable=''], [contenteditable='true']")) return false;
  return document.querySelector('[role="dialog"], [role="alertdialog"]') === null;
}

/** Binds single keys (told apart by case: "N" is Shift+N) while the caller is mounted. */
export function usePlanningKeys(bindings: KeyBindings): void {
  const current = useRef(bindings);
  current.current = bindings;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || !keyIsOurs(e)) return;
      const run = current.current[e.key];
      if (!run) return;
      e.preventDefault();
      run();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}

/** Focuses the first quick-add field inside `root`. */
export function focusQuickAdd(root: ParentNode | null): void {
  root?.querySelector<HTMLTextAreaElement>("[data-quick-add]")?.focus();
}
