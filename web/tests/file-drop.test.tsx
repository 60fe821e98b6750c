import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FileDropLayer } from "@/features/shell/file-drop/file-drop-layer";
import { dropArea, fileKind } from "@/features/shell/file-drop/kinds";
import { ShellImports } from "@/features/shell/file-drop/use-shell-imports";
import { shellActions } from "@/features/shell/shell-actions";
import { t } from "@/lib/i18n";
import { installFakeShell } from "@/test-kit/fake-shell";
import { inAct, mount, type Mounted, settle } from "./render";

const MIB = 1_048_576;

// The test document's files cannot answer their bytes; the web view's can.
if (!Blob.prototype.arrayBuffer) {
  Blob.prototype.arrayBuffer = function arrayBuffer(this: Blob) {
    return new Promise<ArrayBuffer>((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as ArrayBuffer);
      reader.onerror = () => reject(reader.error);
      reader.readAsArrayBuffer(this);
    });
  };
}

type Item = { kind: string; type: string };

function transfer(types: string[], items: Item[] = [], files: File[] = []) {
  return { types, items, files, dropEffect: "none" as string };
}

function fire(target: EventTarget, type: string, data: ReturnType<typeof transfer>, extra: Record<string, unknown> = {}) {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, "dataTransfer", { value: data });
  for (const [k, v] of Object.entries(extra)) Object.defineProperty(event, k, { value: v });
  inAct(() => {
    target.dispatchEvent(event);
  });
  return event;
}

function tree(): HTMLElement {
  const explorer = document.createElement("div");
  explorer.setAttribute("data-file-drop-explorer", "");
  explorer.innerHTML = `
    <div data-page-row="f" data-file-drop-folder="F" data-file-drop-row="F" data-file-drop-name="Maths <b>1</b>"></div>
    <div data-page-row="inside" data-file-drop-folder="F"></div>
    <div data-page-row="top" data-file-drop-folder=""></div>`;
  document.body.appendChild(explorer);
  return explorer;
}

describe("file kinds and areas", () => {
  it.each([
    ["Notes.MD", "", "page"],
    ["a.markdown", "", "page"],
    ["b.quorvane", "", "page"],
    ["scan.PDF", "", "pdf"],
    ["blob", "application/pdf", "pdf"],
    ["icon", "image/svg+xml", "image"],
    ["photo.avif", "", "image"],
    ["archive.zip", "application/zip", null],
  ])("%s (%s) is %s", (name, type, kind) => {
    expect(fileKind(name, type)).toBe(kind);
  });

  it("finds the folder of a row, the tree root, an editor and the rest", () => {
    const explorer = tree();
    const editor = document.createElement("div");
    editor.setAttribute("data-page-editor", "");
    editor.innerHTML = `<p data-block-id="b1">x</p>`;
    document.body.appendChild(editor);
    const rows = explorer.querySelectorAll("[data-page-row]");
    expect(dropArea(rows[0])).toMatchObject({ area: "explorer", parentId: "F", folderName: "Maths <b>1</b>" });
    expect(dropArea(rows[1])).toMatchObject({ area: "explorer", parentId: "F" });
    expect(dropArea(rows[2])).toMatchObject({ area: "explorer", parentId: null });
    expect(dropArea(explorer)).toMatchObject({ area: "explorer", parentId: null });
    expect(dropArea(editor.firstElementChild)).toMatchObject({ area: "editor", editor });
    expect(dropArea(document.body)).toEqual({ area: "page" });
    explorer.remove();
    editor.remove();
  });
});

describe("the drop overlay", () => {
  let view: Mounted;
  const calls = { pdfs: vi.fn(), pages: vi.fn(), rejected: vi.fn() };
  beforeEach(() => {
    vi.clearAllMocks();
    view = mount(<FileDropLayer enabled onPdfs={calls.pdfs} onPages={calls.pages} onRejected={calls.rejected} />);
  });
  afterEach(() => view.unmount());

  const overlay = () => document.querySelector("[data-file-drop-overlay]");

  it("shows an archive as unsupported and refuses it", () => {
    const data = transfer(["Files"], [{ kind: "file", type: "application/zip" }]);
    fire(document.body, "dragover", data);
    expect(overlay()?.getAttribute("data-file-drop-overlay")).toBe("page");
    expect(overlay()?.hasAttribute("data-unsupported")).toBe(true);
    expect(overlay()?.textContent).toContain("These files can’t be imported");
    expect(document.querySelector("[data-file-drop-announcer]")?.textContent).toBe("These files can’t be imported");
    expect(data.dropEffect).toBe("none");
  });

  it("marks the folder over which files would land", () => {
    const explorer = tree();
    const data = transfer(["Files"], [{ kind: "file", type: "application/pdf" }]);
    fire(explorer.querySelector("[data-page-row='inside']")!, "dragover", data);
    expect(data.dropEffect).toBe("copy");
    expect(overlay()?.textContent).toContain("Drop to import into “Maths <b>1</b>”");
    expect(explorer.getAttribute("data-file-drop")).toBe("over");
    expect(explorer.querySelector("[data-file-drop-row='F']")?.getAttribute("data-file-drop")).toBe("over");
    explorer.remove();
  });

  it("ignores a tree row dragged inside the window", () => {
    fire(document.body, "dragstart", transfer(["text/plain"]));
    fire(document.body, "dragover", transfer(["text/plain", "Files"], [{ kind: "file", type: "application/pdf" }]));
    expect(overlay()).toBeNull();
    fire(document.body, "dragend", transfer([]));
  });

  it("hides after a leave unless the drag comes back", () => {
    vi.useFakeTimers();
    const data = transfer(["Files"], [{ kind: "file", type: "application/pdf" }]);
    fire(document.body, "dragover", data);
    fire(document.body, "dragleave", data, { relatedTarget: null });
    inAct(() => vi.advanceTimersByTime(60));
    fire(document.body, "dragover", data);
    inAct(() => vi.advanceTimersByTime(200));
    expect(overlay()).not.toBeNull();
    fire(document.body, "dragleave", data, { relatedTarget: null });
    inAct(() => vi.advanceTimersByTime(99));
    expect(overlay()).not.toBeNull();
    inAct(() => vi.advanceTimersByTime(1));
    expect(overlay()).toBeNull();
  });

  it("sends images over an editor to it, at the block under the pointer", () => {
    const editor = document.createElement("div");
    editor.setAttribute("data-page-editor", "");
    editor.innerHTML = `<p data-block-id="b7"><span>x</span></p>`;
    document.body.appendChild(editor);
    const images: unknown[] = [];
    editor.addEventListener("quorvane:drop-images", (e) => images.push((e as CustomEvent).detail));
    const blockDrop = vi.fn();
    editor.firstElementChild!.addEventListener("drop", blockDrop);
    const png = new File(["p"], "a.png", { type: "image/png" });
    fire(editor.querySelector("span")!, "drop", transfer(["Files"], [], [png]));
    expect(images).toEqual([{ files: [png], blockId: "b7" }]);
    expect(blockDrop).not.toHaveBeenCalled();
    expect(calls.rejected).not.toHaveBeenCalled();
    editor.remove();
  });
});

describe("dropped and picked imports", () => {
  let view: Mounted;
  const feedback = { notify: vi.fn(), report: vi.fn() };
  const navigate = vi.fn();
  beforeEach(() => {
    vi.clearAllMocks();
    window.location.hash = "#/w/ws1";
    view = mount(<ShellImports workspaceId="ws1" pages={[]} feedback={feedback} navigate={navigate} />);
  });
  afterEach(() => view.unmount());

  it("imports two PDFs one by one, opens the second and counts the PNG as skipped", async () => {
    const shell = installFakeShell();
    let n = 0;
    shell.handle("import_pdf_bytes", () => ({ pageId: `p${++n}` }));
    const files = [new File(["%PDF-1"], "a.pdf"), new File(["x"], "b.png", { type: "image/png" }), new File(["%PDF-2"], "é #1.pdf", { type: "application/pdf" })];
    fire(document.body, "drop", transfer(["Files"], [], files));
    await settle();
    const sent = shell.callsOf("import_pdf_bytes");
    expect(sent.map((c) => c.headers)).toEqual([
      { "x-workspace-id": "ws1", "x-parent-id": "", "x-file-name": "a.pdf" },
      { "x-workspace-id": "ws1", "x-parent-id": "", "x-file-name": "%C3%A9%20%231.pdf" },
    ]);
    expect(new TextDecoder().decode(await (sent[1].args as Blob).arrayBuffer())).toBe("%PDF-2");
    expect(navigate).toHaveBeenCalledWith({ workspaceId: "ws1", pageId: "p2" });
    expect(feedback.notify).toHaveBeenCalledWith("Imported 2 PDFs", "success");
    expect(feedback.notify).toHaveBeenCalledWith(
      "File skipped: drop PDFs, Quorvane pages or Markdown files anywhere and images into an open page",
      "error",
    );
  });

  it("refuses a Markdown file over the limit before sending it and imports the rest", async () => {
    const shell = installFakeShell();
    shell.handle("import_page_bytes", (_, call) => ({ page: { id: `pg-${call.headers?.["x-file-name"]}` }, warnings: ["w1"] }));
    const big = new File(["#"], "big.md");
    Object.defineProperty(big, "size", { value: 30 * MIB });
    const small = new File(["# hi"], "small.md");
    const other = new File(["# yo"], "other.markdown");
    fire(document.body, "drop", transfer(["Files"], [], [big, small, other]));
    await settle();
    expect(shell.callsOf("import_page_bytes").map((c) => c.headers?.["x-file-name"])).toEqual(["small.md", "other.markdown"]);
    expect(feedback.report).toHaveBeenCalledTimes(1);
    const [action, error] = feedback.report.mock.calls[0];
    expect(action).toBe(t("shell:errors.importFile", { name: "big.md" }));
    expect((error as Error).message).toBe(t("common:errors.importTooLarge", { file: "big.md", megabytes: 25 }));
    expect(navigate).toHaveBeenLastCalledWith({ workspaceId: "ws1", pageId: "pg-other.markdown" });
    // The one warning of both results is shown once.
    expect(feedback.notify.mock.calls.filter(([text]) => text === "w1")).toEqual([["w1", "error"]]);
  });

  it("imports a file dropped on a row inside a folder into that folder", async () => {
    const shell = installFakeShell();
    shell.handle("import_page_bytes", () => ({ page: { id: "n1" }, warnings: [] }));
    const explorer = tree();
    fire(explorer.querySelector("[data-page-row='inside']")!, "drop", transfer(["Files"], [], [new File(["# a"], "a.md")]));
    await settle();
    expect(shell.callsOf("import_page_bytes")[0].headers?.["x-parent-id"]).toBe("F");
    explorer.remove();
  });

  it("reports each failed pick import and goes on with the next", async () => {
    const shell = installFakeShell();
    shell.handle("pick_pdf_files", () => ["/d/one.pdf", "/d/two.pdf"]);
    shell.handle("import_pdf", ({ sourcePath }) => (sourcePath === "/d/one.pdf" ? Promise.reject({ code: "invalid", message: "not a PDF" }) : { pageId: "q2" }));
    shellActions().importPdf!({ workspaceId: "ws1", parentId: "F" });
    await settle();
    expect(shell.callsOf("import_pdf").map((c) => c.args)).toEqual([
      { workspaceId: "ws1", parentId: "F", sourcePath: "/d/one.pdf" },
      { workspaceId: "ws1", parentId: "F", sourcePath: "/d/two.pdf" },
    ]);
    expect(feedback.report).toHaveBeenCalledWith("Could not import “one.pdf”", { code: "invalid", message: "not a PDF" });
    expect(navigate).toHaveBeenCalledWith({ workspaceId: "ws1", pageId: "q2" });
    // One file: no count notice.
    expect(feedback.notify).not.toHaveBeenCalled();

    shell.handle("pick_page_import_files", () => Promise.reject({ code: "io", message: "no portal" }));
    shellActions().importPage!({ workspaceId: "ws1", parentId: null });
    await settle();
    expect(feedback.report).toHaveBeenLastCalledWith("Could not import the pages", { code: "io", message: "no portal" });
  });
});
