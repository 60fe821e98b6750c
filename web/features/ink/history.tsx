"use client";

// One undo/redo sequence over every ink canvas under a provider.
import { createContext, type ReactNode, useContext, useEffect, useRef, useState } from "react";
import { isUndoKey } from "@/features/editor/document/use-undo-keys";
import { usePane } from "@/lib/navigation";
import type { InkStrokeRecord } from "./client";

export type InkEdit =
  | { kind: "add"; strokes: InkStrokeRecord[] }
  | { kind: "remove"; entries: { stroke: InkStrokeRecord; index: number }[] }
  | { kind: "transform"; entries: { stroke: InkStrokeRecord; points: number[]; width: number }[] }
  | { kind: "ribbon"; stroke: InkStrokeRecord; ribbon: string | null };

export type HistoryCanvas = { undo: InkEdit[]; redo: InkEdit[]; revert: (edit: InkEdit) => InkEdit };
export type HistorySnapshot = { canUndo: boolean; canRedo: boolean };

export class InkHistory {
  private counter = 0;
  private readonly sequence = new WeakMap<InkEdit, number>();
  private readonly canvases = new Set<HistoryCanvas>();
  private snapshot: HistorySnapshot = { canUndo: false, canRedo: false };
  private readonly listeners = new Set<() => void>();

  register(canvas: HistoryCanvas): () => void {
    this.canvases.add(canvas);
    this.changed();
    return () => {
      this.canvases.delete(canvas);
      this.changed();
    };
  }

  recorded(edit: InkEdit): void {
    this.counter += 1;
    this.sequence.set(edit, this.counter);
    for (const c of this.canvases) c.redo.length = 0;
    this.changed();
  }

  private top(stack: InkEdit[]): number {
    if (stack.length === 0) return -1;
    return this.sequence.get(stack[stack.length - 1]) ?? 0;
  }

  step(direction: "undo" | "redo"): boolean {
    let best: HistoryCanvas | null = null;
    let bestNumber = -1;
    for (const c of this.canvases) {
      const n = this.top(direction === "undo" ? c.undo : c.redo);
      if (n > bestNumber) {
        best = c;
        bestNumber = n;
      }
    }
    if (!best || bestNumber < 0) return false;
    const from = direction === "undo" ? best.undo : best.redo;
    const to = direction === "undo" ? best.redo : best.undo;
    const edit = from.pop()!;
    const back = best.revert(edit);
    this.counter += 1;
    this.sequence.set(back, this.counter);
    to.push(back);
    this.changed();
    return true;
  }

  changed(): void {
    let canUndo = false;
    let canRedo = false;
    for (const c of this.canvases) {
      canUndo ||= c.undo.length > 0;
      canRedo ||= c.redo.length > 0;
    }
    if (canUndo === this.snapshot.canUndo && canRedo === this.snapshot.canRedo) return;
    this.snapshot = { canUndo, canRedo };
    for (const fn of [...this.listeners]) fn();
  }

  getSnapshot = (): HistorySnapshot => this.snapshot;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => {
      this.listeners.delete(fn);
    };
  };
}

const HistoryContext = createContext<InkHistory | null>(null);

export function InkHistoryProvider({ enabled, children }: { enabled: boolean; children: ReactNode }) {
  const [history] = useState(() => new InkHistory());
  const pane = usePane();
  const active = useRef(pane.isActive);
  active.current = pane.isActive;
  useEffect(() => {
    if (!enabled) return;
    // Capture phase, so the page document's own undo keys never see it.
    const onKey = (event: KeyboardEvent) => {
      const way = isUndoKey(event);
      if (!way || !active.current) return;
      const target = event.target instanceof Element ? event.target : null;
      if (target?.closest('[role="dialog"]')) return;
      event.preventDefault();
      event.stopPropagation();
      history.step(way);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [enabled, history]);
  return <HistoryContext.Provider value={history}>{children}</HistoryContext.Provider>;
}

export function useInkHistory(): InkHistory {
  const history = useContext(HistoryContext);
  if (!history) throw new Error("useInkHistory must be used inside an InkHistoryProvider");
  return history;
}
