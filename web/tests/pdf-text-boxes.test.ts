import { beforeEach, describe, expect, it, vi } from "vitest";
import type { PdfAnnotation } from "@/features/pdf/client";
import { sanitizeRichText } from "@/features/pdf/sanitize";
import { type BoxEditor, TextBoxSaver } from "@/features/pdf/text-box-saver";
import { i18n } from "@/lib/i18n";
import { flushPendingWrites } from "@/lib/pending-writes";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";

function stored(id: string, updatedAt: number, content = "x"): PdfAnnotation {
  return {
    id,
    pageId: "p",
    assetId: "a",
    pdfPageIndex: 0,
    annotationType: "text",
    rectX: 10,
    rectY: 20,
    rectWidth: 48,
    rectHeight: 30,
    color: 0xff18181b,
    content,
    richContent: content,
    fontSize: 16,
    background: null,
    createdAt: 1,
    updatedAt,
  };
}

let shell: FakeShell;
let clock: number;
let pending: { resolve: () => void }[];
let holdCreate: boolean;

function editorOf(text: { value: string }, mounted: { value: boolean }) {
  const dirty: boolean[] = [];
  const editor: BoxEditor = {
    text: () => text.value,
    html: () => text.value,
    size: () => ({ width: 48, height: 30 }),
    mounted: () => mounted.value,
    setDirty: (d) => dirty.push(d),
    setEditable: () => {},
  };
  return { editor, dirty };
}

function saverFor(annotation: PdfAnnotation | null, text: { value: string }, mounted = { value: true }) {
  const { editor } = editorOf(text, mounted);
  const events = { stored: [] as PdfAnnotation[], deleted: [] as string[], dropped: 0, errors: [] as string[] };
  const saver = new TextBoxSaver(
    annotation,
    annotation ? null : "draft-1",
    () => ({ pageId: "p", assetId: "a", pdfPageIndex: 0, documentHash: "h1" }),
    { rectX: 10, rectY: 20, color: 0xff18181b, fontSize: 16, background: null },
    editor,
    {
      onStored: (a) => events.stored.push(a),
      onDeleted: (id) => events.deleted.push(id),
      onDropped: () => events.dropped++,
      onError: (t) => events.errors.push(t),
    },
  );
  return { saver, events };
}

beforeEach(async () => {
  await i18n.changeLanguage("en");
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  clock = 100;
  pending = [];
  holdCreate = false;
  shell = installFakeShell(["main"])
    .handle("create_pdf_annotation", async (args) => {
      if (holdCreate) await new Promise<void>((resolve) => pending.push({ resolve }));
      return { ...stored("s1", ++clock, args.content), ...args, id: "s1", updatedAt: clock };
    })
    .handle("update_pdf_annotation", async (args) => {
      await new Promise<void>((resolve) => pending.push({ resolve }));
      return { ...stored(args.annotationId, ++clock, args.content), updatedAt: clock };
    })
    .handle("delete_pdf_annotation", () => null);
});

describe("saving a text box", () => {
  it("creates nothing for a letter typed and deleted within 350 ms", async () => {
    const text = { value: "a" };
    const { saver } = saverFor(null, text);
    saver.schedule();
    await vi.advanceTimersByTimeAsync(200);
    text.value = "";
    saver.schedule();
    await vi.advanceTimersByTimeAsync(400);
    expect(shell.callsOf("create_pdf_annotation")).toHaveLength(0);
    expect(saver.dirty).toBe(false);
  });

  it("deletes a new box emptied while its creation answers, right after", async () => {
    holdCreate = true;
    const text = { value: "hello" };
    const mounted = { value: true };
    const { saver, events } = saverFor(null, text, mounted);
    saver.schedule();
    await vi.advanceTimersByTimeAsync(350);
    expect(shell.callsOf("create_pdf_annotation")).toHaveLength(1);
    text.value = "";
    await saver.deleteEmptied();
    mounted.value = false;
    expect(events.dropped).toBe(1);
    pending.shift()!.resolve();
    await vi.advanceTimersByTimeAsync(0);
    await flushPendingWrites();
    expect(shell.callsOf("delete_pdf_annotation").map((c) => c.args)).toEqual([{ annotationId: "s1", expectedUpdatedAt: 101 }]);
  });

  it("chains updatedAt across overlapping saves", async () => {
    const text = { value: "one" };
    const { saver } = saverFor(stored("s", 50), text);
    saver.schedule();
    await vi.advanceTimersByTimeAsync(350);
    text.value = "one two";
    saver.schedule();
    await vi.advanceTimersByTimeAsync(350);
    // The first save still answers; the second waits in the chain.
    expect(shell.callsOf("update_pdf_annotation")).toHaveLength(1);
    pending.shift()!.resolve();
    await vi.advanceTimersByTimeAsync(0);
    pending.shift()!.resolve();
    await vi.advanceTimersByTimeAsync(0);
    const sent = shell.callsOf("update_pdf_annotation").map((c) => (c.args as { expectedUpdatedAt: number }).expectedUpdatedAt);
    expect(sent).toEqual([50, 101]);
    expect(saver.dirty).toBe(false);
  });

  it("fails the close flush while the box stays dirty, with the unsaved-text message", async () => {
    shell.handle("update_pdf_annotation", () => {
      throw { code: "invalid", message: "the text box changed elsewhere" };
    });
    const text = { value: "kept" };
    const { saver, events } = saverFor(stored("s", 50), text);
    saver.schedule();
    await expect(saver.flush()).rejects.toThrow("The PDF text changes could not be saved.");
    expect(events.errors).toEqual(["the text box changed elsewhere"]);
    expect(saver.dirty).toBe(true);
  });

  it("saves a box waiting in its timer when the window closes", async () => {
    const text = { value: "late" };
    const { saver } = saverFor(null, text);
    saver.schedule();
    await saver.flush();
    expect(shell.callsOf("create_pdf_annotation").map((c) => (c.args as { content: string }).content)).toEqual(["late"]);
    expect((shell.callsOf("create_pdf_annotation")[0].args as { expectedHash: string }).expectedHash).toBe("h1");
  });
});

describe("sanitizeRichText", () => {
  it.each([
    ['<a href="javascript:alert(1)">link</a>', "link"],
    ['<img src=x onerror="window.hit=1">pic', "pic"],
    ['<span class="big" onclick="x()">t</span>', "<span>t</span>"],
    ['<span style="font-size: 40px; color: red; background: url(x)">c</span>', '<span style="color: red">c</span>'],
    ['<span style="color: url(javascript:x)">c</span>', "<span>c</span>"],
    ['<b>b</b><strong>s</strong><i>i</i><em>e</em><u>u</u><s>s</s><strike>k</strike><div>d<br></div>', "<b>b</b><strong>s</strong><i>i</i><em>e</em><u>u</u><s>s</s><strike>k</strike><div>d<br></div>"],
    ['<p>para <script>bad()</script><style>x{}</style>text</p>', "para text"],
    ['<span style="background-color: #fef08a">h</span>', '<span style="background-color: #fef08a">h</span>'],
  ])("keeps only what a box may hold: %s", (input, expected) => {
    expect(sanitizeRichText(input)).toBe(expected);
  });
});
