// One page document: the ordered blocks of the text page an editor shows,
// saved 600 ms after the last change against the revision the edits were
// based on, merged three ways when another writer got there first, and kept
// as a draft in local storage until a save covers every edit.
import { listPageWindows } from "@/lib/navigation";
import { notifyDocumentChanged, onDocumentChanged } from "@/lib/document-changed";
import { t } from "@/lib/i18n";
import { trackWrite } from "@/lib/pending-writes";
import { isInsideShell } from "@/lib/shell-bridge";
import { audioSeams, passSnapshot } from "./audio-seams";
import { isRevisionConflict, loadContentSnapshot, restorePageVersion, saveContentBlocks } from "./content-client";
import {
  draftLabelsOf,
  pageWindowLabel,
  parseDraft,
  readDraftText,
  removeDraft as removeStoredDraft,
  windowLabel,
  writeDraft as writeStoredDraft,
} from "./drafts";
import { UndoHistory } from "./history";
import { mergeBlockLists, sameBlocks } from "./merge";
import {
  type BlockPatch,
  type ConflictChoice,
  type ContentBlock,
  type ContentSnapshot,
  ORDER_CONFLICT,
  type PageDocumentState,
  type SaveStatus,
} from "./types";

export const SAVE_DELAY_MS = 600;
export const DRAFT_DELAY_MS = 600;
// A save loop that keeps meeting newer revisions gives up rather than spin.
const MAX_SAVE_ROUNDS = 20;

export type PageDocumentOptions = {
  report: (action: string, error: unknown) => void;
  loadMetadata?: () => Promise<unknown> | void;
  onOpen?: () => void;
  onRestored?: () => void;
  root?: () => HTMLElement | null;
  label?: () => string;
  now?: () => number;
  openPageWindows?: () => Promise<string[]>;
};

type InFlight = { pageId: string; session: number; label: string; result?: ContentSnapshot; handedOver?: boolean };

function randomId(): string {
  try {
    return crypto.randomUUID();
  } catch {
    return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 12)}`;
  }
}

function union(...lists: readonly string[][]): string[] {
  return [...new Set(lists.flat())];
}

function numbered(blocks: readonly ContentBlock[]): ContentBlock[] {
  return blocks.map((b, i) => (b.sortOrder === i ? b : { ...b, sortOrder: i }));
}

function withKeptAnchor(oldAttributes: string, newAttributes: string): string {
  let anchor: unknown;
  try {
    const old = JSON.parse(oldAttributes);
    if (old && typeof old === "object" && !Array.isArray(old) && "audioAnchor" in old) anchor = old.audioAnchor;
  } catch {
    /* unreadable old attributes hold no anchor */
  }
  let attributes = newAttributes;
  if (anchor !== undefined) {
    try {
      const next = JSON.parse(newAttributes);
      if (next && typeof next === "object" && !Array.isArray(next)) attributes = JSON.stringify({ ...next, audioAnchor: anchor });
    } catch {
      /* the patch's own text stays */
    }
  }
  return audioSeams().resolveAttributes(attributes);
}

function isContentBlock(value: unknown): value is ContentBlock {
  const v = value as Partial<ContentBlock> | null;
  return (
    !!v &&
    typeof v === "object" &&
    typeof v.id === "string" &&
    typeof v.pageId === "string" &&
    (v.parentBlockId === null || typeof v.parentBlockId === "string") &&
    typeof v.blockType === "string" &&
    typeof v.content === "string" &&
    typeof v.attributes === "string" &&
    typeof v.sortOrder === "number"
  );
}

export class PageDocumentController {
  readonly sourceId = randomId();
  readonly blocksRef: { current: ContentBlock[] } = { current: [] };
  options: PageDocumentOptions;

  private pageId: string | null = null;
  private session = 0;
  private base: ContentSnapshot | null = null;
  private rendered: ContentBlock[] = [];
  private status: SaveStatus = "idle";
  private conflictList: string[] = [];
  private pending = false;
  private editCounter = 0;
  private historyRevision = 0;
  private readonly history: UndoHistory;
  private queue: Promise<void> = Promise.resolve();
  private inFlight: InFlight | null = null;
  private saveTimer: ReturnType<typeof setTimeout> | undefined;
  private draftTimer: ReturnType<typeof setTimeout> | undefined;
  private stopNotices: (() => void) | null = null;
  private stopAudio: (() => void) | null = null;
  private draftRefused = false;
  private listeners = new Set<() => void>();
  private state: PageDocumentState;

  constructor(options: PageDocumentOptions) {
    this.options = options;
    this.history = new UndoHistory(options.now);
    this.state = this.snapshotState();
  }

  // --- observable state -------------------------------------------------

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = (): PageDocumentState => this.state;

  private snapshotState(): PageDocumentState {
    return {
      blocks: this.rendered,
      status: this.status,
      conflicts: this.conflictList,
      historyRevision: this.historyRevision,
      hasPendingChanges: this.pending,
      canUndo: this.history.past.length > 0,
      canRedo: this.history.future.length > 0,
    };
  }

  private changed(): void {
    const next = this.snapshotState();
    const prev = this.state;
    const same = (Object.keys(next) as (keyof PageDocumentState)[]).every((k) => next[k] === prev[k]);
    if (same) return;
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }

  get currentPageId(): string | null {
    return this.pageId;
  }

  get baseSnapshot(): ContentSnapshot | null {
    return this.base;
  }

  get conflicts(): string[] {
    return this.conflictList;
  }

  private get working(): ContentBlock[] {
    return this.blocksRef.current;
  }

  private set working(list: ContentBlock[]) {
    this.blocksRef.current = list;
  }

  private left(session: number): boolean {
    return session !== this.session;
  }

  private label(): string {
    return this.options.label?.() ?? windowLabel();
  }

  // --- the operation queue ----------------------------------------------

  enqueue = <T>(operation: () => Promise<T>): Promise<T> => {
    const result = this.queue.then(() => operation());
    const settled = result.then(
      () => undefined,
      () => undefined,
    );
    this.queue = settled;
    trackWrite(settled);
    return result;
  };

  private enqueueQuietly(operation: () => Promise<void>): void {
    this.enqueue(operation).catch((failure) => console.error(failure));
  }

  // --- drafts -------------------------------------------------------------

  private saveDraft(pageId = this.pageId): void {
    if (!pageId || !this.base) return;
    try {
      writeStoredDraft(pageId, { base: this.base, blocks: this.working, conflicts: this.conflictList }, this.label());
      this.draftRefused = false;
    } catch (failure) {
      // A full storage refuses every later write too: one notice until it works again.
      if (this.draftRefused) return;
      this.draftRefused = true;
      this.options.report(t("editor:errors.preserveDraft"), failure);
    }
  }

  private dropDraft(pageId: string, label = this.label()): void {
    try {
      removeStoredDraft(pageId, label);
    } catch (failure) {
      this.options.report(t("editor:errors.clearDraft"), failure);
    }
  }

  // --- opening and leaving -------------------------------------------------

  /** Shows `pageId`, leaving the page shown before. Resolves once loaded. */
  async open(pageId: string): Promise<void> {
    if (this.pageId === pageId) return;
    if (this.pageId) this.leave();
    const session = ++this.session;
    this.pageId = pageId;
    this.status = "idle";
    this.options.onOpen?.();
    this.conflictList = [];
    this.base = null;
    this.pending = false;
    this.inFlight = null;
    this.history.clear();
    this.working = [];
    this.rendered = [];
    this.changed();

    this.stopNotices = onDocumentChanged((change) => {
      if (change.pageId !== pageId || change.kind !== "blocks" || change.source === this.sourceId) return;
      this.showStored(pageId, change.stored);
      this.catchUp(session, pageId);
    });
    // A stored recording or a new transcription changes how the blocks pass.
    this.stopAudio = audioSeams().subscribe(() => {
      if (!this.left(session)) this.passAgain();
    });

    // Page details load beside the blocks; the blocks do not wait for them.
    Promise.resolve()
      .then(() => this.options.loadMetadata?.())
      .catch((failure) => {
        if (!this.left(session)) this.options.report(t("editor:errors.refreshDetails"), failure);
      });
    let snapshot: ContentSnapshot;
    try {
      snapshot = await loadContentSnapshot(pageId);
    } catch (failure) {
      if (this.left(session)) return;
      this.status = "error";
      this.changed();
      this.options.report(t("editor:errors.openThisPage"), failure);
      return;
    }
    if (this.left(session)) return;
    this.base = snapshot;
    this.working = snapshot.blocks;
    this.status = "saved";
    await this.recoverDrafts(session, pageId, snapshot);
    if (this.left(session)) return;
    this.rendered = this.working;
    this.changed();
    this.catchUp(session, pageId);
  }

  /** Merges this window's draft of the page, or drafts of windows that are gone. */
  private async recoverDrafts(session: number, pageId: string, snapshot: ContentSnapshot): Promise<void> {
    const own = this.label();
    let sources: { label: string; text: string }[] = [];
    try {
      const ownText = readDraftText(pageId, own);
      if (ownText !== null) {
        sources = [{ label: own, text: ownText }];
      } else {
        const others = draftLabelsOf(pageId, own);
        if (others.length > 0 && isInsideShell()) {
          const windows = await (this.options.openPageWindows ?? listPageWindows)();
          if (this.left(session)) return;
          const open = new Set(["main", ...windows.map(pageWindowLabel)]);
          for (const label of others) {
            const text = open.has(label) ? null : readDraftText(pageId, label);
            if (text !== null) sources.push({ label, text });
          }
        }
      }
    } catch (failure) {
      if (!this.left(session)) this.options.report(t("editor:errors.recoverDraft"), failure);
      return;
    }
    if (sources.length === 0) return;

    let working = snapshot.blocks;
    let conflicts: string[] = [];
    let merged = false;
    const orphans: string[] = [];
    for (const source of sources) {
      if (source.label !== own) orphans.push(source.label);
      try {
        const draft = parseDraft(source.text, pageId);
        const result = mergeBlockLists(draft.base.blocks, draft.blocks, working);
        working = result.blocks;
        conflicts = union(conflicts, draft.conflicts, result.conflicts);
        merged = true;
      } catch (failure) {
        this.options.report(t("editor:errors.recoverDraft"), failure);
        // A draft that is not a block snapshot can never be merged.
        if (source.label === own) this.dropDraft(pageId, own);
      }
    }
    if (merged) {
      this.working = working;
      this.conflictList = conflicts;
      this.pending = !sameBlocks(working, snapshot.blocks);
      if (conflicts.length > 0) {
        this.status = "error";
        this.saveDraft(pageId);
      } else if (this.pending) {
        // Written at once: the drafts merged from other windows go below.
        this.saveDraft(pageId);
        this.markChange();
      } else {
        this.dropDraft(pageId, own);
      }
    }
    // Other windows' drafts go only once this window holds their edits safely.
    if (this.draftRefused && this.pending) return;
    for (const label of orphans) this.dropDraft(pageId, label);
  }

  /** Leaves the shown page: its pending edits get one final save. */
  leave(): void {
    const pageId = this.pageId;
    if (!pageId) return;
    this.session++;
    this.pageId = null;
    this.stopNotices?.();
    this.stopNotices = null;
    this.stopAudio?.();
    this.stopAudio = null;
    clearTimeout(this.saveTimer);
    clearTimeout(this.draftTimer);
    const hasConflicts = this.conflictList.length > 0;
    if (this.pending || hasConflicts) this.saveDraft(pageId);
    const base = this.base;
    if (this.pending && !hasConflicts && base) {
      const blocks = this.working;
      const inFlight = this.inFlight?.pageId === pageId ? this.inFlight : null;
      if (inFlight) inFlight.handedOver = true;
      const label = this.label();
      this.enqueueQuietly(() => this.finalSave(pageId, label, blocks, base, inFlight));
    }
  }

  private async finalSave(
    pageId: string,
    label: string,
    list: ContentBlock[],
    startBase: ContentSnapshot,
    inFlight: InFlight | null,
  ): Promise<void> {
    let base = startBase;
    let blocks = list;
    if (inFlight?.result && inFlight.result.revision > base.revision) base = inFlight.result;
    try {
      for (let round = 0; ; round++) {
        try {
          await saveContentBlocks(pageId, blocks, base.revision);
          notifyDocumentChanged(pageId, "blocks", this.sourceId);
          this.dropDraft(pageId, label);
          return;
        } catch (failure) {
          if (!isRevisionConflict(failure) || round >= MAX_SAVE_ROUNDS) throw failure;
          const loaded = await loadContentSnapshot(pageId);
          const merged = mergeBlockLists(base.blocks, blocks, loaded.blocks);
          if (merged.conflicts.length > 0) throw new Error(t("editor:errors.leftPageConflict"));
          blocks = merged.blocks;
          base = loaded;
        }
      }
    } catch (failure) {
      this.options.report(t("editor:errors.saveLeftPage"), failure);
    }
  }

  /** The editor closes: leaves the page and drops every listener. */
  close(): void {
    this.leave();
    this.base = null;
  }

  // --- catching up with other writers -------------------------------------

  private catchUp(session: number, pageId: string): void {
    this.enqueueQuietly(async () => {
      if (this.left(session) || !this.base) return;
      try {
        const snapshot = await loadContentSnapshot(pageId);
        if (this.left(session)) return;
        this.applySnapshot(snapshot);
      } catch (failure) {
        if (this.left(session)) return;
        this.status = "error";
        this.changed();
        this.options.report(t("editor:errors.loadRemoteChanges"), failure);
      }
    });
  }

  /**
   * A block that another part of this window just stored at the end of the
   * page (a finished recording) is shown at once, ahead of the reload that
   * brings it with the page's new revision. Only the shown list takes it:
   * the edits, their base and the undo steps wait for that reload.
   */
  private showStored(pageId: string, stored: unknown): void {
    if (!isContentBlock(stored) || stored.pageId !== pageId || !this.base) return;
    if (this.rendered.some((b) => b.id === stored.id)) return;
    const [shown] = audioSeams().passBlocks([stored]);
    this.rendered = [...this.rendered, shown];
    this.changed();
  }

  /** Runs every list the document holds through the audio seams again. */
  private passAgain(): void {
    const { passBlocks } = audioSeams();
    if (this.base) {
      const blocks = passBlocks(this.base.blocks);
      if (blocks !== this.base.blocks) this.base = { ...this.base, blocks };
    }
    this.working = passBlocks(this.working);
    this.history.mapLists(passBlocks);
    const rendered = passBlocks(this.rendered);
    if (rendered === this.rendered) return;
    this.rendered = rendered;
    this.changed();
  }

  /** Takes in a newer stored snapshot; answers false when it was not newer. */
  private applySnapshot(incoming: ContentSnapshot): boolean {
    const snapshot = passSnapshot(incoming);
    const { passBlocks } = audioSeams();
    if (this.base) {
      const blocks = passBlocks(this.base.blocks);
      if (blocks !== this.base.blocks) this.base = { ...this.base, blocks };
    }
    this.working = passBlocks(this.working);
    this.history.mapLists(passBlocks);
    const base = this.base;
    if (!base || snapshot.revision <= base.revision) return false;

    clearTimeout(this.saveTimer);
    const merged = mergeBlockLists(base.blocks, this.working, snapshot.blocks);
    const composing = this.composingConflicts(base, snapshot);
    this.base = snapshot;
    if (!sameBlocks(snapshot.blocks, base.blocks)) this.history.clear();
    if (!sameBlocks(merged.blocks, this.working)) {
      this.working = merged.blocks;
      this.rendered = merged.blocks;
      this.historyRevision++;
    }
    this.conflictList = union(this.conflictList, merged.conflicts, composing);
    this.pending = !sameBlocks(merged.blocks, snapshot.blocks);
    if (this.conflictList.length > 0) {
      this.status = "error";
      this.saveDraft();
    } else if (this.pending) {
      this.markChange();
    } else {
      if (this.pageId) this.dropDraft(this.pageId);
      this.status = "saved";
    }
    this.changed();
    return true;
  }

  /** Blocks being composed with an input method that the snapshot changed. */
  private composingConflicts(base: ContentSnapshot, snapshot: ContentSnapshot): string[] {
    const root = this.options.root?.();
    if (!root) return [];
    const ids = new Set<string>();
    for (const el of root.querySelectorAll('[data-composing="true"]')) {
      const id = el.closest("[data-block-id]")?.getAttribute("data-block-id");
      if (id) ids.add(id);
    }
    if (ids.size === 0) return [];
    const before = new Map(base.blocks.map((b) => [b.id, b.content]));
    return snapshot.blocks.filter((b) => ids.has(b.id) && before.get(b.id) !== b.content).map((b) => b.id);
  }

  // --- changes --------------------------------------------------------------

  private markChange(): void {
    this.editCounter++;
    this.pending = true;
    if (this.conflictList.length > 0) {
      clearTimeout(this.draftTimer);
      this.draftTimer = setTimeout(() => this.saveDraft(), DRAFT_DELAY_MS);
    } else {
      this.status = "dirty";
      clearTimeout(this.saveTimer);
      this.saveTimer = setTimeout(() => this.enqueueQuietly(() => this.persist()), SAVE_DELAY_MS);
    }
    this.changed();
  }

  commit = (blocks: ContentBlock[]): void => {
    if (!this.pageId || !this.base) return;
    this.history.record(this.working, false);
    this.working = numbered(blocks);
    this.rendered = this.working;
    this.markChange();
  };

  updateBlock = (id: string, patch: BlockPatch, render = false, separateStep = false): void => {
    if (!this.pageId || !this.base) return;
    const list = this.working;
    const index = list.findIndex((b) => b.id === id);
    if (index < 0) return;
    const contentOnly = Object.keys(patch).every((k) => k === "content");
    this.history.record(list, contentOnly && !separateStep);
    const old = list[index];
    const next: ContentBlock = { ...old, ...patch };
    if (patch.attributes !== undefined) next.attributes = withKeptAnchor(old.attributes, patch.attributes);
    const copy = list.slice();
    copy[index] = next;
    this.working = copy;
    if (render) this.rendered = copy;
    this.markChange();
  };

  undo = (): void => this.travel("undo");
  redo = (): void => this.travel("redo");

  private travel(way: "undo" | "redo"): void {
    if (!this.pageId || !this.base) return;
    const taken = way === "undo" ? this.history.undo(this.working) : this.history.redo(this.working);
    if (!taken) return;
    this.working = taken;
    this.rendered = taken;
    this.historyRevision++;
    this.markChange();
  }

  // --- saving ----------------------------------------------------------------

  persist = async (): Promise<void> => {
    const pageId = this.pageId;
    const base = this.base;
    if (!pageId || !this.pending || this.conflictList.length > 0 || !base) return;
    const session = this.session;
    const blocks = this.working;
    const counter = this.editCounter;
    const inFlight: InFlight = { pageId, session, label: this.label() };
    this.inFlight = inFlight;
    this.saveDraft(pageId);
    this.pending = false;
    this.status = "saving";
    this.changed();
    let result: ContentSnapshot;
    try {
      result = await saveContentBlocks(pageId, blocks, base.revision);
    } catch (failure) {
      // A page left while this save ran still needs its edits stored.
      const leftUnsaved = () => {
        if (!this.left(session)) return false;
        if (!inFlight.handedOver) {
          inFlight.handedOver = true;
          this.enqueueQuietly(() => this.finalSave(pageId, inFlight.label, blocks, base, null));
        }
        return true;
      };
      if (leftUnsaved()) return;
      if (isRevisionConflict(failure)) {
        let loaded: ContentSnapshot;
        try {
          loaded = await loadContentSnapshot(pageId);
        } catch (reloadFailure) {
          if (leftUnsaved()) return;
          this.saveFailed("editor:errors.reloadAfterEdit", reloadFailure);
          return;
        }
        if (leftUnsaved()) return;
        if (!this.applySnapshot(loaded)) this.saveFailed("editor:errors.savePage", failure);
        return;
      }
      this.saveFailed("editor:errors.savePage", failure);
      return;
    }
    inFlight.result = result;
    notifyDocumentChanged(pageId, "blocks", this.sourceId);
    if (this.left(session)) {
      // A stale draft would undo other windows' later edits when merged; the
      // final save of the left page, when there is one, clears it itself.
      if (!inFlight.handedOver) this.dropDraft(pageId, inFlight.label);
      return;
    }
    if (result.revision > (this.base?.revision ?? -Infinity)) this.base = result;
    if (this.editCounter === counter) {
      this.dropDraft(pageId);
      this.status = "saved";
      this.changed();
    } else {
      this.saveDraft(pageId);
      this.markChange();
    }
    try {
      await this.options.loadMetadata?.();
    } catch (failure) {
      if (!this.left(session)) this.options.report(t("editor:errors.refreshDetails"), failure);
    }
  };

  private saveFailed(key: string, failure: unknown): void {
    this.pending = true;
    this.saveDraft();
    this.status = "error";
    this.changed();
    this.options.report(t(key), failure);
  }

  /** The status line's retry: a save now. */
  retrySave = (): void => {
    clearTimeout(this.saveTimer);
    this.enqueueQuietly(() => this.persist());
  };

  // --- conflicts ---------------------------------------------------------------

  resolveConflicts = (choice: ConflictChoice): void => {
    const base = this.base;
    if (!this.pageId || !base || this.conflictList.length === 0) return;
    if (choice === "saved") {
      this.working = this.savedResolution(base);
      this.rendered = this.working;
      this.historyRevision++;
    }
    this.history.clear();
    this.conflictList = [];
    clearTimeout(this.draftTimer);
    if (!sameBlocks(this.working, base.blocks)) {
      this.markChange();
    } else {
      this.pending = false;
      this.dropDraft(this.pageId);
      this.status = "saved";
      this.changed();
    }
  };

  /** The working list with the stored version of every conflicting block. */
  private savedResolution(base: ContentSnapshot): ContentBlock[] {
    const stored = new Map(base.blocks.map((b) => [b.id, b]));
    const ids = new Set(this.conflictList.filter((c) => c !== ORDER_CONFLICT));
    let list: ContentBlock[] = [];
    for (const block of this.working) {
      if (!ids.has(block.id)) list.push(block);
      else if (stored.has(block.id)) list.push(stored.get(block.id)!);
    }
    const held = new Set(list.map((b) => b.id));
    base.blocks.forEach((block, i) => {
      if (!ids.has(block.id) || held.has(block.id)) return;
      let at = list.length;
      for (let j = i + 1; j < base.blocks.length; j++) {
        if (held.has(base.blocks[j].id)) {
          at = list.findIndex((b) => b.id === base.blocks[j].id);
          break;
        }
      }
      list.splice(at, 0, block);
      held.add(block.id);
    });
    if (this.conflictList.includes(ORDER_CONFLICT)) {
      const mine = new Map(list.map((b) => [b.id, b]));
      const known = base.blocks.filter((b) => mine.has(b.id)).map((b) => mine.get(b.id)!);
      list = [...known, ...list.filter((b) => !stored.has(b.id))];
    }
    return mergeBlockLists(base.blocks, list, base.blocks).blocks;
  }

  // --- versions ----------------------------------------------------------------

  restoreVersion = async (versionId: string): Promise<void> => {
    const { report } = this.options;
    if (this.pending || this.conflictList.length > 0 || !this.base || !this.pageId) {
      report(t("editor:errors.resolveBeforeRestore"), t("editor:errors.draftNotSaved"));
      return;
    }
    const pageId = this.pageId;
    const session = this.session;
    await this.enqueue(async () => {
      const base = this.base;
      if (this.left(session) || !base) return;
      if (this.pending || !sameBlocks(this.working, base.blocks)) {
        report(t("editor:errors.saveBeforeRestore"), t("editor:errors.draftNotSaved"));
        return;
      }
      const counter = this.editCounter;
      let restored: ContentSnapshot;
      try {
        restored = await restorePageVersion(versionId, base.revision, pageId);
      } catch (failure) {
        if (this.left(session)) return;
        if (!isRevisionConflict(failure)) {
          report(t("editor:errors.restoreVersion"), failure);
          return;
        }
        try {
          const loaded = await loadContentSnapshot(pageId);
          if (!this.left(session)) this.applySnapshot(loaded);
        } catch (reloadFailure) {
          if (!this.left(session)) report(t("editor:errors.reloadPage"), reloadFailure);
        }
        if (!this.left(session)) report(t("editor:errors.restoreConflict"), failure);
        return;
      }
      notifyDocumentChanged(pageId, "blocks", this.sourceId);
      if (this.left(session)) return;
      if (this.editCounter !== counter) {
        this.applySnapshot(restored);
      } else {
        this.base = restored;
        this.working = restored.blocks;
        this.rendered = restored.blocks;
        this.history.clear();
        this.historyRevision++;
        this.pending = false;
        this.dropDraft(pageId);
        this.status = "saved";
        this.changed();
      }
      this.options.onRestored?.();
      try {
        await this.options.loadMetadata?.();
      } catch (failure) {
        if (!this.left(session)) report(t("editor:errors.refreshDetails"), failure);
      }
    });
  };

  // --- closing the window --------------------------------------------------------

  /** Hands every edit to a save; fails when edits must stay behind. */
  flush = async (): Promise<void> => {
    clearTimeout(this.draftTimer);
    for (let round = 0; round < MAX_SAVE_ROUNDS; round++) {
      clearTimeout(this.saveTimer);
      const before = this.base;
      await this.enqueue(() => this.persist());
      if (!this.pending || this.conflictList.length > 0 || this.base === before) break;
    }
    if (this.pending || this.conflictList.length > 0) {
      this.saveDraft();
      throw new Error(t("editor:errors.unsavedBeforeClosing"));
    }
  };
}
