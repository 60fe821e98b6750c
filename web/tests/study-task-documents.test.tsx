// A task's subtasks as an outline field and its documents: the keys and the
// paste of the field, queued links made after the task is created, files
// attached, and files that run programs opened only after a confirmation.
import { useState } from "react";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import type { StudyAssignment, TaskDocument } from "@/features/study/client";
import { ItemEditorHost } from "@/features/study/item-editor-host";
import { NO_EVENT_ACTIONS, type ItemTarget } from "@/features/study/slots";
import { SubtasksField } from "@/features/study/subtasks-field";
import { newLine, type SubtaskLine } from "@/features/study/subtasks";
import { useTaskActions } from "@/features/study/task-actions";
import { resetAppEventsForTests } from "@/lib/app-events";
import { i18n } from "@/lib/i18n";
import { onPagesChanged } from "@/lib/pages";
import { FakePlanner } from "@/test-kit/fake-planner";
import { installFakeShell } from "@/test-kit/fake-shell";
import { ownCalls, task } from "@/test-kit/study";
import { act } from "react";
import { type Mounted, mount, settle } from "./render";
import { $, $$, answer, button, click, field, key, question, submit, type } from "./study-ui";

vi.setConfig({ testTimeout: 30_000 });

let view: Mounted | undefined;
let planner: FakePlanner;
let announced: string[];
let stopPages: () => void;

beforeEach(async () => {
  await i18n.changeLanguage("en");
  resetAppEventsForTests();
  planner = new FakePlanner(installFakeShell());
  announced = [];
  stopPages = onPagesChanged((d) => announced.push(d.workspaceId));
});

afterEach(() => {
  stopPages();
  toast.dismiss();
  view?.unmount();
  view = undefined;
  document.body.innerHTML = "";
});

describe("SubtasksField", () => {
  let lines: SubtaskLine[];
  let text: string;

  function Field({ initial, limit }: { initial: SubtaskLine[]; limit: number }) {
    const [value, setValue] = useState(initial);
    const [bottom, setBottom] = useState("");
    lines = value;
    text = bottom;
    return <SubtasksField limit={limit} lines={value} onChange={setValue} text={bottom} onTextChange={setBottom} />;
  }

  const line = (title: string, level: number) => ({ ...newLine(title, level), key: title });
  const shape = () => lines.map((l) => `${l.title}${l.level}`).join(" ");
  const textOf = (title: string) => $(`[data-subtask-line="${title}"] [data-subtask-text]`) as HTMLInputElement;

  async function show(initial: SubtaskLine[], limit = 2) {
    view = mount(
      <FeedbackProvider>
        <Field initial={initial} limit={limit} />
      </FeedbackProvider>,
    );
    await settle();
  }

  it("Alt+Down and Alt+Up move a line with its sublines", async () => {
    await show([line("a", 1), line("a1", 2), line("b", 1)]);
    key(textOf("a"), "ArrowDown", { altKey: true });
    expect(shape()).toBe("b1 a1 a12");
    key(textOf("a"), "ArrowUp", { altKey: true });
    expect(shape()).toBe("a1 a12 b1");
  });

  it("Tab on a level-2 line at L = 2 and on the first line does nothing; Shift+Tab lifts", async () => {
    await show([line("a", 1), line("b", 2), line("c", 2)]);
    key(textOf("c"), "Tab");
    key(textOf("a"), "Tab");
    expect(shape()).toBe("a1 b2 c2");
    key(textOf("c"), "Tab", { shiftKey: true });
    expect(shape()).toBe("a1 b2 c1");
  });

  it("a pasted list adds its lines without their markers and empties the bottom input", async () => {
    await show([]);
    const input = field("New subtask");
    const paste = new Event("paste", { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
    paste.clipboardData = { getData: () => "- [x] Read\n1. Write\n\n* Review" };
    act(() => void input.dispatchEvent(paste));
    await settle();
    expect(shape()).toBe("Read1 Write1 Review1");
    expect(text).toBe("");
    expect(input.value).toBe("");
  });

  it("Enter on an empty line adds nothing; Backspace on an empty new line removes it", async () => {
    await show([line("a", 1)]);
    key(textOf("a"), "Enter");
    expect(lines).toHaveLength(2);
    const fresh = lines[1];
    const empty = $(`[data-subtask-line="${fresh.key}"] [data-subtask-text]`)!;
    key(empty, "Enter");
    expect(lines).toHaveLength(2);
    key(empty, "Backspace");
    expect(shape()).toBe("a1");
  });
});

describe("task documents", () => {
  const pages = [
    { id: "note", workspaceId: "w", parentId: null, title: "Lecture notes", pageType: "text", icon: null, createdAt: 1, updatedAt: 1, isFavorite: false },
    { id: "pdf", workspaceId: "w", parentId: null, title: "Exercises", pageType: "pdf", icon: null, createdAt: 1, updatedAt: 1, isFavorite: false },
  ];
  let closed: number;
  let imported: (TaskDocument | null)[];

  beforeEach(() => {
    closed = 0;
    imported = [];
    let n = 1;
    planner.shell
      .handle("list_pages", () => structuredClone(pages))
      .handle("get_pdf_document", () => ({ assetId: "a", pageCount: 3, pageSizes: [], insertedPages: [], documentHash: "h1" }))
      .handle("link_task_document", ({ link }) => {
        const made: TaskDocument = { id: `l${n++}`, workspaceId: "w", fileName: null, title: pages.find((p) => p.id === link.pageId)!.title, documentType: "note", createdAt: 1, ...link };
        planner.links.push(made);
        return made;
      })
      .handle("import_task_document", () => {
        const next = imported.shift() ?? null;
        if (next) planner.links.push(next);
        return next;
      });
  });

  function Host({ target }: { target: ItemTarget }) {
    const taskActions = useTaskActions(async () => {});
    const [open, setOpen] = useState(true);
    if (!open) return null;
    return (
      <ItemEditorHost
        workspaceId="w"
        subjects={[]}
        tags={[]}
        target={target}
        series={[]}
        eventActions={NO_EVENT_ACTIONS}
        taskActions={taskActions}
        presentation="dialog"
        onClose={() => {
          closed += 1;
          setOpen(false);
        }}
        onSaved={async () => {}}
      />
    );
  }

  async function show(target: ItemTarget, tasks: StudyAssignment[] = []) {
    planner.tasks = structuredClone(tasks);
    view = mount(
      <FeedbackProvider>
        <Host target={target} />
      </FeedbackProvider>,
    );
    await settle();
  }

  const documentChoice = () => $("[data-task-documents] select") as HTMLSelectElement;
  const writes = () => ownCalls(planner.shell).filter((c) => !c.cmd.startsWith("list_") && !c.cmd.startsWith("get_"));

  it("links the queued documents one by one once the new task exists", async () => {
    await show({ mode: "new", nature: "task" });
    type(field("Title"), "Read");
    type(documentChoice(), "note");
    await click(button("Queue document"));
    type(documentChoice(), "pdf");
    await settle();
    type(field("PDF sheet (optional)"), "2");
    await click(button("Queue document"));
    expect($$("[data-task-document-draft]").map((d) => d.textContent)).toEqual(["Lecture notes · Queued", "Exercises · Sheet 2 · Queued"]);
    await submit();
    await settle(8);
    expect(writes().map((c) => [c.cmd, c.cmd === "link_task_document" ? c.args.link : c.args.assignment.title])).toEqual([
      ["create_assignment", "Read"],
      ["link_task_document", { assignmentId: "new1", pageId: "note", pdfPageIndex: null, rect: null, expectedHash: null }],
      ["link_task_document", { assignmentId: "new1", pageId: "pdf", pdfPageIndex: 1, rect: null, expectedHash: "h1" }],
    ]);
    expect($$("[data-task-document]").map((d) => d.textContent)).toEqual([expect.stringContaining("Lecture notes"), expect.stringContaining("Exercises")]);
    expect(closed).toBe(0);
  });

  it("a sheet number of 0 or above the sheet count disables linking and shows the range", async () => {
    const t = task({ id: "t", title: "Read" });
    await show({ mode: "task", task: t }, [t]);
    type(documentChoice(), "pdf");
    await settle();
    const linkButton = $("[data-task-document-link]") as HTMLButtonElement;
    for (const sheet of ["0", "4"]) {
      type(field("PDF sheet (optional)"), sheet);
      expect(linkButton.disabled).toBe(true);
      expect($("[data-task-documents]")!.textContent).toContain("Choose a sheet from 1 to 3.");
    }
    type(field("PDF sheet (optional)"), "3");
    expect(linkButton.disabled).toBe(false);
  });

  it("Save task and attach file, then a cancelled picker, leaves one task and no attachment", async () => {
    imported = [null];
    await show({ mode: "new", nature: "task" });
    type(field("Title"), "Essay");
    await click(button("Save task and attach file"));
    await settle(8);
    expect(writes().map((c) => c.cmd)).toEqual(["create_assignment", "import_task_document"]);
    expect(planner.tasks).toHaveLength(1);
    expect(planner.links).toEqual([]);
    expect(announced).toEqual([]);
  });

  it("an attached PDF announces the new page", async () => {
    const t = task({ id: "t", title: "Read" });
    imported = [{ id: "f", assignmentId: "t", workspaceId: "w", pageId: "p9", fileName: "slides.pdf", title: "slides", documentType: "pdf", documentHash: "h", pdfPageIndex: null, rect: null, createdAt: 1 } as TaskDocument];
    await show({ mode: "task", task: t }, [t]);
    await click(button("Attach file"));
    expect(writes().map((c) => [c.cmd, c.args])).toEqual([["import_task_document", { assignmentId: "t", sourcePath: null }]]);
    expect(announced).toEqual(["w"]);
  });

  describe("a file that can run programs", () => {
    const script: TaskDocument = { id: "f", assignmentId: "t", workspaceId: "w", pageId: null, fileName: "setup.sh", title: "setup.sh", documentType: "file", documentHash: null, pdfPageIndex: null, rect: null, createdAt: 1 } as unknown as TaskDocument;

    async function openScript() {
      planner.links = [script];
      planner.shell.handle("open_task_document_file", ({ confirmation }) => (confirmation === null ? { status: "needsConfirmation", fileName: "setup.sh", token: "once-42" } : { status: "opened" }));
      const t = task({ id: "t", title: "Install" });
      await show({ mode: "task", task: t }, [t]);
      await click($('[data-task-document="f"] button')!);
    }

    it("opens only after Open anyway, with its one-time token", async () => {
      await openScript();
      expect(question()?.textContent).toContain("“setup.sh” is a program or script");
      expect(planner.shell.callsOf("open_task_document_file").map((c) => c.args)).toEqual([{ linkId: "f", confirmation: null }]);
      await answer("Open anyway");
      expect(planner.shell.callsOf("open_task_document_file").map((c) => c.args)).toEqual([
        { linkId: "f", confirmation: null },
        { linkId: "f", confirmation: "once-42" },
      ]);
    });

    it("cancelling sends nothing more", async () => {
      await openScript();
      await answer("Cancel");
      expect(planner.shell.callsOf("open_task_document_file")).toHaveLength(1);
    });
  });
});
