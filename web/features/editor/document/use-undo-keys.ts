"use client";

// Ctrl or Cmd with Z undoes, with Shift redoes, in the active pane.
import { useEffect, useRef } from "react";
import { usePane } from "@/lib/navigation";

type Travel = { undo: () => void; redo: () => void };

export function isUndoKey(event: KeyboardEvent): "undo" | "redo" | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return null;
  if (event.key !== "z" && event.key !== "Z") return null;
  return event.shiftKey ? "redo" : "undo";
}

export function useUndoKeys(document: Travel): void {
  const pane = usePane();
  const latest = useRef({ document, active: pane.isActive });
  latest.current = { document, active: pane.isActive };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const way = isUndoKey(event);
      if (!way || event.defaultPrevented || !latest.current.active) return;
      const target = event.target instanceof Element ? event.target : null;
      if (target?.closest('[role="dialog"], [role="alertdialog"]')) return;
      event.preventDefault();
      latest.current.document[way]();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
