import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installAudioSeams } from "@/features/audio/audio-host";
import { recordTranscription, resetTranscriptionsForTests } from "@/features/audio/transcriptions";
import { draftKey } from "@/features/editor/document/drafts";
import { PageDocumentController } from "@/features/editor/document/page-document";
import type { ContentBlock } from "@/features/editor/document/types";
import { describeError } from "@/lib/feedback/describe-error";
import { resetAppEventsForTests } from "@/lib/app-events";
import { notifyDocumentChanged } from "@/lib/document-changed";
import { flushPendingWrites, registerFlusher } from "@/lib/pending-writes";
import { blockList, blockText } from "@/test-kit/blocks";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";

// The native content commands over an in-memory page store.
class Pages {
  stored = new Map<string, { blocks: ContentBlock[]; revision: number }>();
  hold: Promise<void> | null = null;
  failNextSave: unknown = null;
  loadAnswer: ((pageId: string) => unknown) | null = null;

  constructor(shell: FakeShell) {
    shell.handle("load_content_snapshot", ({ pageId }) => (this.loadAnswer ? this.loadAnswer(pageId) : this.snapshot(pageId)));
    shell.handle("save_content_blocks", async ({ pageId, blocks, expectedRevision }) => {
      if (this.hold) await this.hold;
      if (this.failNextSave) {
        const failure = this.failNextSave;
        this.failNextSave = null;
        throw failure;
      }
      const page = this.stored.get(pageId)!;
      if (expectedRevision !== page.revision) {
        throw { code: "invalid", message: `CONTENT_REVISION_CONFLICT: expected revision ${expectedRevision}, current revision ${page.revision}` };
      }
      page.blocks = blocks.map((b: ContentBlock) => ({ ...b, pageId }));
      page.revision++;
      return this.snapshot(pageId);
    });
    shell.handle("restore_page_version", ({ versionId, expectedRevision }) => {
      const page = this.stored.get("p")!;
      if (expectedRevision !== page.revision) throw { code: "invalid", message: "CONTENT_REVISION_CONFLICT: stale" };
      page.blocks = blockList(versionId);
      page.revision++;
      return this.snapshot("p");
    });
    shell.handle("list_page_windows", () => this.windows);
  }

  windows: string[] = [];

  put(pageId: string, text: string, revision = 1) {
    this.stored.set(pageId, { blocks: blockList(text, pageId), revision });
  }

  /** Another window's save, or an ink stroke that raises only the revision. */
  otherWriter(pageId: string, text?: string) {
    const page = this.stored.get(pageId)!;
    if (text !== undefined) page.blocks = blockList(text, pageId);
    page.revision++;
  }

  text(pageId = "p") {
    return blockText(this.stored.get(pageId)!.blocks);
  }

  snapshot(pageId: string) {
    return structuredClone(this.stored.get(pageId)!);
  }
}

let shell: FakeShell;
let pages: Pages;
let reports: [string, string][];
let clock: number;
const stops: (() => void)[] = [];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  resetAppEventsForTests();
  localStorage.clear();
  shell = installFakeShell(["main", "page-p"]);
  pages = new Pages(shell);
  pages.put("p", "a b c");
  reports = [];
  clock = 10_000;
});

afterEach(() => {
  for (const stop of stops.splice(0)) stop();
});

function makeDocument(extra: Partial<ConstructorParameters<typeof PageDocumentController>[0]> = {}) {
  const doc = new PageDocumentController({
    report: (action, error) => reports.push([action, describeError(error)]),
    now: () => clock,
    ...extra,
  });
  stops.push(() => doc.close());
  return doc;
}

async function opened(pageId = "p", extra = {}) {
  const doc = makeDocument(extra);
  await doc.open(pageId);
  await settle();
  return doc;
}

async function settle(ms = 0) {
  await vi.advanceTimersByTimeAsync(ms);
  for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(0);
}

const text = (doc: PageDocumentController) => blockText(doc.blocksRef.current);
const saves = () => shell.callsOf("save_content_blocks").map((c) => (c.args as { expectedRevision: number }).expectedRevision);
const draft = (pageId = "p", label = "main") => localStorage.getItem(draftKey(pageId, label));

function type(doc: PageDocumentController, id: string, content: string) {
  doc.updateBlock(id, { content });
}

describe("saving", () => {
  it("saves 600 ms after the last change against the stored revision", async () => {
    const doc = await opened();
    expect(doc.getState().status).toBe("saved");
    type(doc, "a", "A1");
    await settle(400);
    type(doc, "a", "A2");
    await settle(400);
    expect(saves()).toEqual([]);
    expect(doc.getState().status).toBe("dirty");
    await settle(200);
    expect(saves()).toEqual([1]);
    expect(pages.text()).toBe("a=A2 b c");
    expect(doc.getState()).toMatchObject({ status: "saved", hasPendingChanges: false });
    expect(draft()).toBeNull();
  });

  it("merges a revision conflict with the other window's edit and saves again", async () => {
    const doc = await opened();
    type(doc, "a", "mine");
    pages.otherWriter("p", "a b=theirs c d");
    await settle(600);
    expect(text(doc)).toBe("a=mine b=theirs c d");
    expect(doc.getState().historyRevision).toBe(1);
    await settle(600);
    expect(saves()).toEqual([1, 2]);
    expect(pages.text()).toBe("a=mine b=theirs c d");
    expect(doc.getState()).toMatchObject({ status: "saved", conflicts: [] });
    expect(reports).toEqual([]);
  });

  it("takes a save after drawing (a raised revision, the same blocks) without a word", async () => {
    const doc = await opened();
    type(doc, "b", "typed");
    pages.otherWriter("p");
    await settle(1200);
    expect(saves()).toEqual([1, 2]);
    expect(pages.text()).toBe("a b=typed c");
    expect(doc.getState()).toMatchObject({ status: "saved", conflicts: [], historyRevision: 0 });
    expect(reports).toEqual([]);
  });

  it("follows with a second save when typing went on during the first", async () => {
    const doc = await opened();
    let release!: () => void;
    pages.hold = new Promise((r) => (release = r));
    type(doc, "a", "one");
    await settle(600);
    expect(doc.getState().status).toBe("saving");
    expect(draft()).not.toBeNull();
    type(doc, "a", "one two");
    pages.hold = null;
    release();
    await settle();
    expect(pages.text()).toBe("a=one b c");
    expect(doc.getState().status).toBe("dirty");
    expect(draft()).not.toBeNull();
    await settle(600);
    expect(saves()).toEqual([1, 2]);
    expect(pages.text()).toBe("a=one two b c");
    expect(doc.getState().status).toBe("saved");
    expect(draft()).toBeNull();
  });

  it("keeps a failed save's text and draft, and saves again on retry", async () => {
    const doc = await opened();
    pages.failNextSave = { code: "database", message: "disk I/O error" };
    type(doc, "c", "kept");
    await settle(600);
    expect(doc.getState()).toMatchObject({ status: "error", hasPendingChanges: true });
    expect(reports).toEqual([["Could not save this page", "disk I/O error"]]);
    expect(text(doc)).toBe("a b c=kept");
    expect(JSON.parse(draft()!).blocks[2].content).toBe("kept");
    await settle(5000);
    expect(saves()).toEqual([1]);
    doc.retrySave();
    await settle();
    expect(pages.text()).toBe("a b c=kept");
    expect(doc.getState().status).toBe("saved");
  });

  it("ignores a snapshot that is not newer than its base, and its own notices", async () => {
    const doc = await opened();
    type(doc, "a", "A");
    await settle(600);
    const loads = shell.callsOf("load_content_snapshot").length;
    notifyDocumentChanged("p", "blocks", doc.sourceId);
    await settle();
    expect(shell.callsOf("load_content_snapshot").length).toBe(loads);
    // A late answer carrying an older revision changes nothing.
    pages.loadAnswer = () => ({ blocks: blockList("a=old b c"), revision: 1 });
    notifyDocumentChanged("p", "blocks", "another-editor");
    await settle();
    expect(shell.callsOf("load_content_snapshot").length).toBe(loads + 1);
    expect(text(doc)).toBe("a=A b c");
    expect(doc.getState()).toMatchObject({ status: "saved", historyRevision: 0 });
  });

  it("shows a block this window's recorder stored at once, and keeps one copy of it after the reload", async () => {
    const doc = await opened();
    type(doc, "b", "typed");
    const [audio] = blockList("rec:audio=", "p").map((b) => ({ ...b, sortOrder: 3 }));
    // The native save appended the block and raised the revision.
    const page = pages.stored.get("p")!;
    page.blocks = [...page.blocks, audio];
    page.revision++;
    const loads = shell.callsOf("load_content_snapshot").length;
    notifyDocumentChanged("p", "blocks", "audio-recorder", null, audio);
    expect(blockText(doc.getState().blocks)).toBe("a b c rec:audio=");
    expect(text(doc)).toBe("a b=typed c");
    await settle(600);
    expect(shell.callsOf("load_content_snapshot").length).toBe(loads + 1);
    expect(blockText(doc.getState().blocks)).toBe("a b=typed c rec:audio=");
    expect(text(doc)).toBe("a b=typed c rec:audio=");
    expect(pages.text()).toBe("a b=typed c rec:audio=");
    expect(doc.getState().status).toBe("saved");
  });

  it.each([
    ["another page's block", { ...blockList("rec:audio=", "q")[0] }],
    ["a block without its fields", { id: "rec", pageId: "p" }],
    ["no block", undefined],
  ])("only reloads for a notice carrying %s", async (_, stored) => {
    const doc = await opened();
    const loads = shell.callsOf("load_content_snapshot").length;
    notifyDocumentChanged("p", "blocks", "audio-recorder", null, stored);
    expect(blockText(doc.getState().blocks)).toBe("a b c");
    await settle();
    expect(shell.callsOf("load_content_snapshot").length).toBe(loads + 1);
    expect(blockText(doc.getState().blocks)).toBe("a b c");
  });

  it("takes in another editor's save when it hears of it", async () => {
    const doc = await opened();
    pages.otherWriter("p", "a b c=remote");
    notifyDocumentChanged("p", "blocks", "another-editor");
    await settle();
    expect(text(doc)).toBe("a b c=remote");
    expect(doc.getState()).toMatchObject({ status: "saved", hasPendingChanges: false, historyRevision: 1 });
  });
});

describe("failures", () => {
  const broken = { code: "io", message: "the disk went away" };

  it("reports a page that cannot be opened", async () => {
    shell.handle("load_content_snapshot", () => Promise.reject(broken));
    const doc = await opened();
    expect(doc.getState()).toMatchObject({ status: "error", blocks: [] });
    expect(reports).toEqual([["Could not open this page", "the disk went away"]]);
  });

  it("keeps the edits when the reload after a conflict fails", async () => {
    const doc = await opened();
    type(doc, "a", "mine");
    pages.otherWriter("p", "a b=theirs c");
    shell.handle("load_content_snapshot", () => Promise.reject(broken));
    await settle(600);
    expect(doc.getState()).toMatchObject({ status: "error", hasPendingChanges: true });
    expect(reports).toEqual([["Could not reload this page after another edit", "the disk went away"]]);
    expect(JSON.parse(draft()!).blocks[0].content).toBe("mine");
  });

  it("reports another window's change that cannot be loaded", async () => {
    const doc = await opened();
    shell.handle("load_content_snapshot", () => Promise.reject(broken));
    notifyDocumentChanged("p", "blocks", "audio-recorder");
    await settle();
    expect(doc.getState().status).toBe("error");
    expect(reports).toEqual([["Could not load changes from another window", "the disk went away"]]);
  });

  it("reports page details that cannot be refreshed after a save", async () => {
    let calls = 0;
    const doc = await opened("p", { loadMetadata: () => (calls++ ? Promise.reject(broken) : undefined) });
    type(doc, "a", "A");
    await settle(600);
    expect(pages.text()).toBe("a=A b c");
    expect(doc.getState().status).toBe("saved");
    expect(reports).toEqual([["Could not refresh page details", "the disk went away"]]);
  });
});

describe("conflicts", () => {
  async function conflicted() {
    const doc = await opened();
    type(doc, "a", "mine");
    type(doc, "c", "also mine");
    pages.otherWriter("p", "a=theirs b=theirs c");
    await settle(600);
    return doc;
  }

  it("stops autosave with the conflict and keeps the draft", async () => {
    const doc = await conflicted();
    expect(doc.getState()).toMatchObject({ status: "error", conflicts: ["a"], hasPendingChanges: true });
    expect(text(doc)).toBe("a=mine b=theirs c=also mine");
    type(doc, "b", "more");
    await settle(5000);
    expect(saves()).toEqual([1]);
    expect(JSON.parse(draft()!)).toMatchObject({ conflicts: ["a"], base: { revision: 2 } });
    expect(JSON.parse(draft()!).blocks[1].content).toBe("more");
  });

  it.each([
    ["mine", "a=mine b=theirs c=also mine"],
    ["saved", "a=theirs b=theirs c=also mine"],
  ] as const)("resolves with %s", async (choice, stored) => {
    const doc = await conflicted();
    doc.resolveConflicts(choice);
    expect(doc.getState().conflicts).toEqual([]);
    await settle(600);
    expect(pages.text()).toBe(stored);
    expect(doc.getState().status).toBe("saved");
    expect(draft()).toBeNull();
  });

  it("keeps a block I edited that they deleted, until the saved edits are taken", async () => {
    const doc = await opened();
    type(doc, "b", "edited");
    pages.otherWriter("p", "a c");
    await settle(600);
    expect(doc.getState().conflicts).toEqual(["b"]);
    expect(text(doc)).toBe("a b=edited c");
    doc.resolveConflicts("saved");
    expect(text(doc)).toBe("a c");
    expect(doc.getState()).toMatchObject({ status: "saved", hasPendingChanges: false });
    await settle(600);
    expect(saves()).toEqual([1]);
  });

  it("puts back a block I deleted that they edited, and the stored order", async () => {
    pages.put("p", "a b c d");
    const doc = await opened();
    doc.commit(blockList("d c a"));
    pages.otherWriter("p", "b=theirs c a d");
    await settle(600);
    expect(doc.getState().conflicts).toEqual(["b", "__order__"]);
    expect(text(doc)).toBe("d c a");
    doc.resolveConflicts("saved");
    expect(text(doc)).toBe("b=theirs c a d");
    expect(doc.getState().status).toBe("saved");
  });
  it("counts a block being composed that another window changed as a conflict", async () => {
    const root = document.createElement("div");
    root.innerHTML = '<textarea data-block-id="b" data-composing="true"></textarea>';
    const doc = await opened("p", { root: () => root });
    type(doc, "a", "typed");
    pages.otherWriter("p", "a b=changed meanwhile c");
    await settle(600);
    expect(doc.getState().conflicts).toEqual(["b"]);
  });
});

describe("drafts", () => {
  function store(label: string, value: unknown) {
    localStorage.setItem(draftKey("p", label), typeof value === "string" ? value : JSON.stringify(value));
  }

  it("merges this window's draft on top of the stored page and saves it", async () => {
    store("main", { base: { blocks: blockList("a b c"), revision: 1 }, blocks: blockList("a=typed b c n"), conflicts: [] });
    pages.put("p", "a b=elsewhere c", 3);
    const doc = await opened();
    expect(text(doc)).toBe("a=typed b=elsewhere c n");
    expect(doc.getState()).toMatchObject({ status: "dirty", hasPendingChanges: true });
    await settle(600);
    expect(saves()).toEqual([3]);
    expect(pages.text()).toBe("a=typed b=elsewhere c n");
    expect(draft()).toBeNull();
  });

  it("reopens a draft with conflicts in conflict, with its stored markers", async () => {
    store("main", { base: { blocks: blockList("a b c"), revision: 1 }, blocks: blockList("a=typed b c"), conflicts: ["c", 7] });
    pages.put("p", "a=elsewhere b c", 2);
    const doc = await opened();
    expect(doc.getState()).toMatchObject({ status: "error", conflicts: ["c", "a"] });
    expect(draft()).not.toBeNull();
  });

  it.each([
    ["not JSON", "{"],
    ["without a base revision", { base: { blocks: [] }, blocks: [], conflicts: [] }],
    ["with blocks that are not blocks", { base: { blocks: [], revision: 1 }, blocks: [{ id: 1 }], conflicts: [] }],
  ])("drops a draft %s and shows the stored page", async (_name, value) => {
    store("main", value);
    const doc = await opened();
    expect(reports).toEqual([["Could not recover the unsaved page draft", "The saved draft is not a valid block snapshot"]]);
    expect(text(doc)).toBe("a b c");
    expect(doc.getState().status).toBe("saved");
    expect(draft()).toBeNull();
  });

  it("reports a full storage once and still saves", async () => {
    const doc = await opened();
    const full = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("the quota has been exceeded", "QuotaExceededError");
    });
    type(doc, "a", "one");
    await settle(600);
    type(doc, "a", "two");
    await settle(600);
    full.mockRestore();
    expect(reports).toEqual([["Could not preserve the unsaved page draft", "the quota has been exceeded"]]);
    expect(saves()).toEqual([1, 2]);
    expect(pages.text()).toBe("a=two b c");
  });

  it("takes in the draft of a page window that is gone, and leaves an open one's alone", async () => {
    store("page-p", { base: { blocks: blockList("a b c"), revision: 1 }, blocks: blockList("a b c=from the closed window"), conflicts: [] });
    pages.windows = ["p"];
    const kept = await opened();
    expect(text(kept)).toBe("a b c");
    expect(draft("p", "page-p")).not.toBeNull();
    kept.close();

    pages.windows = [];
    const doc = await opened();
    expect(text(doc)).toBe("a b c=from the closed window");
    expect(draft("p", "page-p")).toBeNull();
    expect(draft("p", "main")).not.toBeNull();
    await settle(600);
    expect(pages.text()).toBe("a b c=from the closed window");
    expect(draft("p", "main")).toBeNull();
  });
});

describe("leaving and closing", () => {
  it("saves the page it leaves, merging a conflict on the way", async () => {
    pages.put("q", "x y");
    const doc = await opened();
    type(doc, "a", "left behind");
    pages.otherWriter("p", "a b c=other");
    await doc.open("q");
    await settle();
    expect(pages.text()).toBe("a=left behind b c=other");
    expect(draft("p")).toBeNull();
    expect(text(doc)).toBe("x y");
    expect(reports).toEqual([]);
  });

  it("keeps the draft of a left page whose edits collide with another window's", async () => {
    pages.put("q", "x y");
    const doc = await opened();
    type(doc, "a", "left behind");
    pages.otherWriter("p", "a=elsewhere b c");
    await doc.open("q");
    await settle();
    expect(reports).toEqual([
      [
        "Could not save the page you left; your unsaved changes need attention",
        "A page edited in another window conflicts with your unsaved draft.",
      ],
    ]);
    expect(pages.text()).toBe("a=elsewhere b c");
    expect(JSON.parse(draft("p")!).blocks[0].content).toBe("left behind");
  });

  it("saves the left page again when the save under way when it was left failed", async () => {
    pages.put("q", "x y");
    const doc = await opened();
    let release!: () => void;
    pages.hold = new Promise((r) => (release = r));
    type(doc, "b", "in flight");
    await settle(600);
    pages.otherWriter("p", "a=elsewhere b c");
    await doc.open("q");
    pages.hold = null;
    release();
    await settle();
    expect(pages.text()).toBe("a=elsewhere b=in flight c");
    expect(draft("p")).toBeNull();
    expect(reports).toEqual([]);
  });

  it("saves pending edits at once when the window closes", async () => {
    const doc = await opened();
    stops.push(registerFlusher(doc.flush));
    type(doc, "b", "last words");
    await flushPendingWrites();
    expect(pages.text()).toBe("a b=last words c");
    expect(doc.getState().status).toBe("saved");
  });

  it("refuses the close with unresolved conflicts and keeps the draft", async () => {
    const doc = await opened();
    stops.push(registerFlusher(doc.flush));
    type(doc, "a", "mine");
    pages.otherWriter("p", "a=theirs b c");
    await settle(600);
    const closing = flushPendingWrites();
    await expect(closing).rejects.toThrow("Save or resolve the unsaved page edits before closing.");
    expect(JSON.parse(draft()!).conflicts).toEqual(["a"]);
  });
});

describe("restoring a version", () => {
  it("is refused while edits are unsaved", async () => {
    const doc = await opened();
    type(doc, "a", "unsaved");
    await doc.restoreVersion("v1");
    expect(reports).toEqual([
      ["Save or resolve your unsaved edits before restoring an earlier version", "The current draft has not been saved"],
    ]);
    expect(shell.callsOf("restore_page_version")).toEqual([]);
  });

  it("replaces the blocks and the history", async () => {
    const onRestored = vi.fn();
    const doc = await opened("p", { onRestored });
    type(doc, "a", "A");
    await settle(600);
    await doc.restoreVersion("old1 old2");
    expect(shell.callsOf("restore_page_version").map((c) => c.args)).toEqual([{ versionId: "old1 old2", expectedRevision: 2 }]);
    expect(text(doc)).toBe("old1 old2");
    expect(doc.getState()).toMatchObject({ status: "saved", historyRevision: 1, canUndo: false });
    expect(onRestored).toHaveBeenCalledOnce();
  });
});

describe("restoring a version after another window saved", () => {
  it("takes in the newer page and says why nothing was restored", async () => {
    const doc = await opened();
    pages.otherWriter("p", "a b=elsewhere c");
    await doc.restoreVersion("old");
    expect(reports).toEqual([
      ["This page changed in another window. Review the latest edits before restoring history.", "CONTENT_REVISION_CONFLICT: stale"],
    ]);
    expect(text(doc)).toBe("a b=elsewhere c");
    expect(pages.text()).toBe("a b=elsewhere c");
  });
});

describe("undo history", () => {
  it("joins content edits less than 700 ms apart into one step", async () => {
    const doc = await opened();
    type(doc, "a", "w");
    clock += 699;
    type(doc, "a", "wo");
    clock += 700;
    type(doc, "a", "wor");
    doc.undo();
    expect(text(doc)).toBe("a=wo b c");
    doc.undo();
    expect(text(doc)).toBe("a b c");
    doc.redo();
    expect(text(doc)).toBe("a=wo b c");
    expect(doc.getState().historyRevision).toBe(3);
  });

  it("never joins structural changes or separate steps", async () => {
    const doc = await opened();
    type(doc, "a", "x");
    doc.updateBlock("a", { blockType: "heading" });
    doc.updateBlock("a", { content: "y" }, false, true);
    doc.undo();
    doc.undo();
    expect(text(doc)).toBe("a=x b c");
  });

  it("keeps the newest 200 steps", async () => {
    const doc = await opened();
    for (let i = 1; i <= 250; i++) doc.commit(blockList(`a=${i}`));
    let undone = 0;
    while (doc.getState().canUndo) {
      doc.undo();
      undone++;
    }
    expect(undone).toBe(200);
    expect(text(doc)).toBe("a=50");
  });
});

describe("recordings and transcriptions", () => {
  it("shows a transcription that arrives while the page is open, without a pending change", async () => {
    stops.push(installAudioSeams(), resetTranscriptionsForTests);
    const page = pages.stored.get("p")!;
    page.blocks[1] = { ...page.blocks[1], blockType: "audio", attributes: JSON.stringify({ url: "blobs/b.wav" }) };
    const doc = await opened();
    const transcription = { version: 1, model: "m", modelSha256: "s", language: "fr", segments: [{ startMs: 0, endMs: 5, text: "salut" }] };
    recordTranscription({ pageId: "p", blockId: "b", url: "blobs/b.wav", transcription });
    const shown = doc.getState().blocks.find((b) => b.id === "b")!;
    expect(JSON.parse(shown.attributes)).toEqual({ url: "blobs/b.wav", transcription });
    expect(JSON.parse(doc.blocksRef.current[1].attributes).transcription).toEqual(transcription);
    expect(doc.getState().hasPendingChanges).toBe(false);
    // Another block's edit saves the transcript with it rather than dropping it.
    type(doc, "a", "A");
    await settle(600);
    expect(JSON.parse(pages.stored.get("p")!.blocks[1].attributes).transcription).toEqual(transcription);
  });
});
