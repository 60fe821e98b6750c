// The undo history of one page document: whole working lists, newest last.
import type { ContentBlock } from "./types";

export const UNDO_LIMIT = 200;
/** Content edits closer together than this are one step. */
export const JOIN_MS = 700;

export class UndoHistory {
  past: ContentBlock[][] = [];
  future: ContentBlock[][] = [];
  private lastStep = 0;

  constructor(private readonly now: () => number = () => Date.now()) {}

  /** Called before every change, with the list as it is before it. */
  record(current: ContentBlock[], mayJoin: boolean): void {
    this.future = [];
    const at = this.now();
    if (mayJoin && this.past.length > 0 && this.lastStep !== 0 && at - this.lastStep < JOIN_MS) {
      this.lastStep = at;
      return;
    }
    this.past.push(current);
    if (this.past.length > UNDO_LIMIT) this.past.splice(0, this.past.length - UNDO_LIMIT);
    this.lastStep = at;
  }

  /** The list to show after an undo, or null when there is none. */
  undo(current: ContentBlock[]): ContentBlock[] | null {
    const taken = this.past.pop();
    if (!taken) return null;
    this.future.push(current);
    this.lastStep = 0;
    return taken;
  }

  redo(current: ContentBlock[]): ContentBlock[] | null {
    const taken = this.future.pop();
    if (!taken) return null;
    this.past.push(current);
    if (this.past.length > UNDO_LIMIT) this.past.shift();
    this.lastStep = 0;
    return taken;
  }

  clear(): void {
    this.past = [];
    this.future = [];
    this.lastStep = 0;
  }

  /** Passes every kept list through `map` (stored transcriptions arriving later). */
  mapLists(map: (list: ContentBlock[]) => ContentBlock[]): void {
    this.past = this.past.map(map);
    this.future = this.future.map(map);
  }
}
