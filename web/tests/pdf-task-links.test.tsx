import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import { pdfLibrary, resetReadingPositionsForTests } from "@/features/pdf/client";
import { PdfPageContainer } from "@/features/pdf/container";
import { areaBetween } from "@/features/pdf/task-areas";
import { createAssignment, linkTaskDocument, listTaskDocumentLinks } from "@/features/study/client";
import { resetAppEventsForTests } from "@/lib/app-events";
import { notifyDocumentChanged } from "@/lib/document-changed";
import { i18n } from "@/lib/i18n";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";
import { A4, FakePdf } from "@/test-kit/fake-pdf";
import { type Mounted, mount, settle } from "./render";

// Each case mounts a whole PDF page; a loaded machine takes its time.
vi.setConfig({ testTimeout: 30_000 });

const realLoad = pdfLibrary.load;
let shell: FakeShell;
let view: Mounted | undefined;
let doc: { assetId: string; pageCount: number; pageSizes: { width: number; height: number }[]; insertedPages: []; documentHash: string };
let links: Record<string, unknown>[];
let tasks: Record<string, unknown>[];

function task(id: string, title: string, status = "todo") {
  return { id, workspaceId: "w", subjectId: null, subjectName: null, subjectColor: 0, pageId: null, title, description: null, kind: "task", marker: "checkbox", sortOrder: 0, dueAt: null, allDay: false, remindAt: null, status, priority: 2, completedAt: null, createdAt: 1, parentId: null, tags: [] };
}

function link(id: string, assignmentId: string, pdfPageIndex: number | null, rect: { x: number; y: number; width: number; height: number } | null = null) {
  return { id, assignmentId, workspaceId: "w", pageId: "p", fileName: null, title: "Doc", documentType: "pdf", documentHash: "h1", pdfPageIndex, rect, createdAt: 1 };
}

function button(text: string): HTMLButtonElement {
  const found = [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);
  if (!found) throw new Error(`no button ${text}`);
  return found as HTMLButtonElement;
}

function typeInto(input: HTMLInputElement | HTMLSelectElement, value: string) {
  const proto = input instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(input, value);
  input.dispatchEvent(new Event(input instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
}

beforeEach(async () => {
  await i18n.changeLanguage("en");
  resetAppEventsForTests();
  resetReadingPositionsForTests();
  window.location.hash = "";
  doc = { assetId: "a", pageCount: 3, pageSizes: [A4, A4, A4], insertedPages: [], documentHash: "h1" };
  links = [];
  tasks = [];
  pdfLibrary.load = async () =>
    ({
      GlobalWorkerOptions: { workerSrc: "" },
      getDocument: () => new FakePdf(doc.pageSizes).loadingTask(),
    }) as never;
  shell = installFakeShell(["main"])
    .handle("get_pdf_document", () => structuredClone(doc))
    .handle("list_pdf_annotations", () => [])
    .handle("read_pdf_bytes", () => new Uint8Array([37, 80, 68, 70]))
    .handle("get_settings", () => ({}))
    .handle("set_setting", () => null)
    .handle("ensure_ink_layer", ({ pdfPageIndex }) => ({ id: `l${pdfPageIndex}`, pageId: "p", pdfPageIndex, paperStyle: "blank", width: 595, height: 842 }))
    .handle("list_ink_strokes", () => [])
    .handle("list_ink_layers", () => [])
    .handle("list_task_document_links", () => structuredClone(links))
    .handle("list_assignments", () => structuredClone(tasks))
    .handle("list_subjects", () => [])
    .handle("list_study_tags", () => []);
});

afterEach(() => {
  view?.unmount();
  view = undefined;
  pdfLibrary.load = realLoad;
  window.location.hash = "";
});

async function open() {
  view = mount(
    <FeedbackProvider>
      <PdfPageContainer pageId="p" workspaceId="w" />
    </FeedbackProvider>,
  );
  await settle(10);
}

async function openPanel() {
  act(() => button("Tasks (0)").click());
  await settle();
}

describe("the study operations a PDF page uses", () => {
  it("fill the defaults the native side expects", async () => {
    shell.handle("create_assignment", ({ assignment }) => task("t1", (assignment as { title: string }).title));
    shell.handle("link_task_document", ({ link: l }) => l);
    await createAssignment({ workspaceId: "w", title: "Read" });
    await linkTaskDocument({ assignmentId: "t1", pageId: "p" });
    await listTaskDocumentLinks({ pageId: "p" });
    expect(shell.callsOf("create_assignment")[0].args).toEqual({
      assignment: { workspaceId: "w", subjectId: null, parentId: null, title: "Read", description: null, kind: "task", marker: "checkbox", dueAt: null, allDay: false, remindAt: null, priority: 2, tagIds: [], withPage: false, subtasks: [] },
    });
    expect(shell.callsOf("link_task_document")[0].args).toEqual({ link: { assignmentId: "t1", pageId: "p", pdfPageIndex: null, rect: null, expectedHash: null } });
    expect(shell.callsOf("list_task_document_links")[0].args).toEqual({ assignmentId: null, pageId: "p" });
  });

  it("report a failed load", async () => {
    shell.handle("list_task_document_links", () => {
      throw { code: "database", message: "database is locked" };
    });
    await open();
    await settle(5);
    expect(document.body.textContent).toContain("Could not load document tasks: database is locked");
  });

  it("orders an area from any two corners", () => {
    expect(areaBetween({ x: 0.75, y: 0.5 }, { x: 0.25, y: 0.125 })).toEqual({ x: 0.25, y: 0.125, width: 0.5, height: 0.375 });
  });
});

describe("linking a PDF page to tasks", () => {
  it("never repeats a creation it could not confirm", async () => {
    shell.handle("create_assignment", () => {
      throw { code: "error.internal", message: "database is locked" };
    });
    await open();
    await openPanel();
    act(() => button("Link sheet 1").click());
    await settle();
    typeInto(document.querySelector("[data-pdf-task-title]") as HTMLInputElement, "Summary");
    await settle();
    act(() => button("Create and link").click());
    await settle(10);
    expect(shell.callsOf("create_assignment")).toHaveLength(1);
    expect(document.body.textContent).toContain("Creation could not be confirmed. Choose the task from the refreshed list instead of creating it again.");
    expect(document.querySelector("[data-pdf-task-title]")).toBeNull();
    expect((document.querySelector("[data-pdf-task-submit]") as HTMLButtonElement).disabled).toBe(true);
    expect(shell.callsOf("link_task_document")).toHaveLength(0);
  });

  it("refuses a sheet link after the PDF changed, keeps the created task and links it on the next attempt", async () => {
    shell.handle("create_assignment", () => {
      tasks.push(task("t9", "Summary"));
      return task("t9", "Summary");
    });
    shell.handle("link_task_document", ({ link: l }) => {
      const made = link("k1", (l as { assignmentId: string }).assignmentId, 1);
      links.push(made);
      return made;
    });
    await open();
    await openPanel();
    act(() => (view!.host.querySelector("[data-pdf-viewer]") as HTMLElement).dispatchEvent(new Event("scroll")));
    act(() => button("Link sheet 1").click());
    await settle();
    doc = { ...doc, documentHash: "h2" };
    act(() => notifyDocumentChanged("p", "pdf", "other-window"));
    await settle(10);
    expect((view!.host.querySelector("[data-pdf-page]") as HTMLElement).dataset.pdfHash).toBe("h2");
    typeInto(document.querySelector("[data-pdf-task-title]") as HTMLInputElement, "Summary");
    await settle();
    act(() => button("Create and link").click());
    await settle(10);
    expect(document.body.textContent).toContain("The PDF changed while linking. Choose the sheet or area again; any created task remains in the task list.");
    expect(shell.callsOf("link_task_document")).toHaveLength(0);
    expect(document.body.textContent).toContain("Created “Summary”. Retry linking this task.");

    act(() => button("Link sheet 1").click());
    await settle();
    expect((document.querySelector("[data-pdf-task-existing]") as HTMLSelectElement).value).toBe("t9");
    act(() => button("Link task").click());
    await settle(10);
    expect(shell.callsOf("create_assignment")).toHaveLength(1);
    expect(shell.callsOf("link_task_document").map((c) => c.args)).toEqual([{ link: { assignmentId: "t9", pageId: "p", pdfPageIndex: 0, rect: null, expectedHash: "h2" } }]);
    expect(button("Tasks (1)")).toBeTruthy();
  });

  it("takes a dragged area on a sheet as the anchor, and ignores a click", async () => {
    tasks = [task("t1", "Exercise 4")];
    shell.handle("link_task_document", ({ link: l }) => ({ ...link("k2", "t1", 0), ...(l as object) }));
    await open();
    await openPanel();
    act(() => button("Select area").click());
    await settle();
    const overlay = view!.host.querySelector('[data-task-area-overlay="0"]') as HTMLElement;
    overlay.getBoundingClientRect = () => ({ left: 100, top: 50, width: 200, height: 400, right: 300, bottom: 450, x: 100, y: 50, toJSON: () => ({}) });
    const press = (type: string, x: number, y: number) =>
      act(() => {
        overlay.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 4, button: 0, clientX: x, clientY: y }));
      });
    press("pointerdown", 150, 150);
    press("pointerup", 150.5, 150.5);
    await settle();
    expect(document.querySelector("[data-pdf-task-form]")).toBeNull();
    press("pointerdown", 150, 150);
    press("pointermove", 200, 250);
    press("pointerup", 250, 350);
    await settle();
    expect(document.querySelector("[data-pdf-task-form]")?.textContent).toContain("Link sheet 1 area to a task");
    typeInto(document.querySelector("[data-pdf-task-existing]") as HTMLSelectElement, "t1");
    await settle();
    act(() => button("Link task").click());
    await settle(10);
    const sent = shell.callsOf("link_task_document")[0].args as { link: { pdfPageIndex: number; rect: Record<string, number> } };
    expect(sent.link.pdfPageIndex).toBe(0);
    expect(sent.link.rect.x).toBeCloseTo(0.25);
    expect(sent.link.rect.y).toBeCloseTo(0.25);
    expect(sent.link.rect.width).toBeCloseTo(0.5);
    expect(sent.link.rect.height).toBeCloseTo(0.5);
  });

  it("focuses a route's task link once, not again on later reloads", async () => {
    tasks = [task("t1", "Exercise 4"), task("t2", "Other")];
    links = [link("k1", "t1", 1, { x: 0.1, y: 0.2, width: 0.3, height: 0.1 }), link("k2", "t2", null)];
    window.location.hash = "#/w/w/p/p?taskLink=k1";
    await open();
    await settle(10);
    expect(document.querySelector('[data-pdf-task-selected="t1"]')).not.toBeNull();
    act(() => button("Close").click());
    await settle();
    expect(document.querySelector("[data-pdf-task-selected]")).toBeNull();
    shell.emitNative("quorvane://study-changed", null);
    await settle(10);
    expect(shell.callsOf("list_task_document_links").length).toBeGreaterThan(1);
    expect(document.querySelector("[data-pdf-task-selected]")).toBeNull();
    expect(button("Tasks (2)")).toBeTruthy();
    expect(document.querySelector('[data-pdf-task-link="k2"]')?.textContent).toContain("Whole document");
  });

  it("toggles a linked task's status and unlinks it", async () => {
    tasks = [task("t1", "Exercise 4", "done")];
    links = [link("k1", "t1", 0)];
    shell.handle("set_assignment_status", () => null).handle("unlink_task_document", () => {
      links = [];
      return null;
    });
    await open();
    act(() => button("Tasks (1)").click());
    await settle();
    const box = document.querySelector('[data-pdf-tasks] input[aria-label="Complete Exercise 4"]') as HTMLInputElement;
    expect(box.checked).toBe(true);
    act(() => box.click());
    await settle(10);
    expect(shell.callsOf("set_assignment_status").map((c) => c.args)).toEqual([{ assignmentId: "t1", status: "todo" }]);
    act(() => (document.querySelector('[aria-label="Unlink Exercise 4"]') as HTMLButtonElement).click());
    await settle(10);
    expect(shell.callsOf("unlink_task_document").map((c) => c.args)).toEqual([{ linkId: "k1" }]);
    expect(document.body.textContent).toContain("No tasks linked to this document.");
  });

  it("draws on the sheets in view once Draw is on, which also ends choosing an area", async () => {
    await open();
    await openPanel();
    act(() => button("Select area").click());
    await settle();
    expect(view!.host.querySelector("[data-pdf-task-row]")?.textContent).toContain("Drag to link an area · Escape cancels");
    expect(view!.host.querySelector("[data-pdf-ink-surface]")).toBeNull();
    act(() => button("Draw").click());
    await settle(10);
    expect(view!.host.querySelector("[data-pdf-task-row]")?.textContent).not.toContain("Drag to link an area");
    expect(view!.host.querySelector('[data-pdf-page-index="0"] [data-pdf-ink-surface="l0"]')).not.toBeNull();
    act(() => button("Draw").click());
    await settle(10);
    expect(view!.host.querySelector("[data-pdf-ink-surface]")).toBeNull();
  });
});
