// The equation editor's source outside React: its own undo history, and
// where Tab, Shift+Tab and Shift+Enter put the caret.

export type SourceState = { text: string; selectionStart: number; selectionEnd: number };

export const UNDO_LIMIT = 200;
export const TYPING_JOIN_MS = 800;

/**
 * Each change keeps the state before it. Typed changes less than 800 ms
 * after the previous typed change join it; inserted or replaced text always
 * starts a step; a new change empties the redo list.
 */
export class SourceHistory {
  private undoStack: SourceState[] = [];
  private redoStack: SourceState[] = [];
  private lastTyped = Number.NEGATIVE_INFINITY;

  record(previous: SourceState, kind: "typed" | "inserted", now: number): void {
    const joins = kind === "typed" && now - this.lastTyped < TYPING_JOIN_MS && this.undoStack.length > 0;
    if (!joins) {
      this.undoStack.push({ ...previous });
      if (this.undoStack.length > UNDO_LIMIT) this.undoStack.shift();
    }
    this.lastTyped = kind === "typed" ? now : Number.NEGATIVE_INFINITY;
    this.redoStack = [];
  }

  undo(current: SourceState): SourceState | null {
    const previous = this.undoStack.pop();
    if (!previous) return null;
    this.redoStack.push({ ...current });
    this.lastTyped = Number.NEGATIVE_INFINITY;
    return previous;
  }

  redo(current: SourceState): SourceState | null {
    const next = this.redoStack.pop();
    if (!next) return null;
    this.undoStack.push({ ...current });
    this.lastTyped = Number.NEGATIVE_INFINITY;
    return next;
  }

  get undoDepth(): number {
    return this.undoStack.length;
  }

  get redoDepth(): number {
    return this.redoStack.length;
  }
}

const EMPTY_PAIRS = ["{}", "()", "[]"];

function nextEmptyPair(text: string, from: number): number {
  let best = -1;
  for (const pair of EMPTY_PAIRS) {
    const at = text.indexOf(pair, from);
    if (at >= 0 && (best < 0 || at < best)) best = at;
  }
  return best;
}

/** Tab: into the next empty pair after the caret, else just after the next closing sign; null without one. */
export function tabTarget(text: string, caret: number): number | null {
  const pair = nextEmptyPair(text, caret);
  if (pair >= 0) return pair + 1;
  const closing = /[}\])]/g;
  closing.lastIndex = caret;
  const m = closing.exec(text);
  return m ? m.index + 1 : null;
}

/** Shift+Tab: into the nearest empty pair before the caret; null without one. */
export function backTabTarget(text: string, caret: number): number | null {
  let best = -1;
  for (const pair of EMPTY_PAIRS) {
    const at = text.lastIndexOf(pair, caret - 2);
    if (at >= 0 && at + 1 < caret && at > best) best = at;
  }
  return best >= 0 ? best + 1 : null;
}

/** Shift+Enter in a block: " \\" and a line feed, or only the line feed after a "\\" already there. */
export function lineBreakInsertion(before: string): string {
  return /\\\\[ \t]*$/.test(before) ? "\n" : " \\\\\n";
}
