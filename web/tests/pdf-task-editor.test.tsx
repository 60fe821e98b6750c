// A PDF page's task panel edits the selected task in the item editor, and
// its links load again after a save.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import { pdfLibrary, resetReadingPositionsForTests } from "@/features/pdf/client";
import { PdfPage } from "@/features/pdf/pdf-page";
import { resetAppEventsForTests } from "@/lib/app-events";
import { i18n } from "@/lib/i18n";
import type { PageRecord } from "@/lib/pages";
import { A4, FakePdf } from "@/test-kit/fake-pdf";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";
import { task } from "@/test-kit/study";
import { type Mounted, mount, settle } from "./render";
import { $, button, field, submit, type } from "./study-ui";

vi.setConfig({ testTimeout: 30_000 });

const realLoad = pdfLibrary.load;
let shell: FakeShell;
let view: Mounted | undefined;
let tasks: ReturnType<typeof task>[];

const page: PageRecord = { id: "p", workspaceId: "w", parentId: null, title: "Exercises", pageType: "pdf", icon: null, createdAt: 1, updatedAt: 1, isFavorite: false };
const link = { id: "k1", assignmentId: "t1", workspaceId: "w", pageId: "p", fileName: null, title: "Exercises", documentType: "pdf", documentHash: "h1", pdfPageIndex: 0, rect: null, createdAt: 1 };

beforeEach(async () => {
  await i18n.changeLanguage("en");
  resetAppEventsForTests();
  resetReadingPositionsForTests();
  window.location.hash = "";
  tasks = [task({ id: "t1", title: "Exercise 4", marker: "bullet" })];
  pdfLibrary.load = async () =>
    ({
      GlobalWorkerOptions: { workerSrc: "" },
      getDocument: () => new FakePdf([A4, A4]).loadingTask(),
    }) as never;
  shell = installFakeShell(["main"])
    .handle("get_pdf_document", () => ({ assetId: "a", pageCount: 2, pageSizes: [A4, A4], insertedPages: [], documentHash: "h1" }))
    .handle("list_pdf_annotations", () => [])
    .handle("read_pdf_bytes", () => new Uint8Array([37, 80, 68, 70]))
    .handle("get_settings", () => ({}))
    .handle("set_setting", () => null)
    .handle("ensure_ink_layer", ({ pdfPageIndex }) => ({ id: `l${pdfPageIndex}`, pageId: "p", pdfPageIndex, paperStyle: "blank", width: 595, height: 842 }))
    .handle("list_ink_strokes", () => [])
    .handle("list_ink_layers", () => [])
    .handle("list_task_document_links", () => [structuredClone(link)])
    .handle("list_assignments", () => structuredClone(tasks))
    .handle("list_subjects", () => [])
    .handle("list_study_tags", () => [])
    .handle("list_item_reminders", () => [])
    .handle("list_pages", () => [page])
    .handle("list_event_occurrences", () => [])
    .handle("set_assignment_tags", () => null)
    .handle("update_assignment", ({ assignment }) => {
      Object.assign(tasks.find((t) => t.id === assignment.assignmentId)!, { title: assignment.title });
      return null;
    });
});

afterEach(() => {
  view?.unmount();
  view = undefined;
  pdfLibrary.load = realLoad;
  window.location.hash = "";
  document.body.innerHTML = "";
});

describe("the PDF task panel", () => {
  it("shows the item editor of the selected task, and saving reloads the links", async () => {
    view = mount(
      <FeedbackProvider>
        <PdfPage page={page} />
      </FeedbackProvider>,
    );
    await settle(10);
    act(() => button("Tasks (1)").click());
    await settle();
    act(() => button("Exercise 4Sheet 1").click());
    await settle(8);
    const panel = $("[data-pdf-tasks] [data-study-panel]")!;
    expect(panel.querySelector("h2")?.textContent).toBe("Edit task");
    expect(field("Title", panel).value).toBe("Exercise 4");
    const loads = shell.callsOf("list_task_document_links").length;
    type(field("Title", panel), "Exercise 4 and 5");
    await submit(panel);
    await settle(8);
    expect(shell.callsOf("update_assignment").map((c) => c.args)).toEqual([
      { assignment: expect.objectContaining({ assignmentId: "t1", title: "Exercise 4 and 5", marker: "bullet" }), reminders: [] },
    ]);
    expect(shell.callsOf("list_task_document_links").length).toBeGreaterThan(loads);
    expect($("[data-pdf-tasks] [data-study-panel]")).toBeNull();
    expect($('[data-pdf-task-link="k1"]')?.textContent).toContain("Exercise 4 and 5");
  });
});
