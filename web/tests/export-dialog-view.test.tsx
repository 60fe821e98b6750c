import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Feedback } from "@/lib/feedback/feedback";
import { ExportDialog } from "@/features/export/export-dialog";
import { i18n } from "@/lib/i18n";
import type { PageRecord } from "@/lib/pages";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";
import { type Mounted, mount, settle } from "./render";

const fake = vi.hoisted(() => ({ notices: [] as [string, string | undefined][] }));

vi.mock("@/lib/feedback/feedback", async (original) => {
  const real = await original<typeof import("@/lib/feedback/feedback")>();
  const feedback: Feedback = {
    notify: (text, kind) => void fake.notices.push([text, kind]),
    report: (action) => void fake.notices.push([action, "error"]),
    confirm: async () => true,
    choose: async () => null,
  };
  return { ...real, useFeedback: () => feedback };
});

let view: Mounted | undefined;
let shell: FakeShell;
let saveAnswer: string | null = null;

beforeEach(async () => {
  await i18n.changeLanguage("en");
  fake.notices.length = 0;
  saveAnswer = null;
  shell = installFakeShell(["main"])
    .handle("list_ink_strokes", () => [{ id: "s", tool: "pen", color: -1, width: 2, points: [0, 0, 0.5, 0, 0, 5, 5, 0.5, 0, 10] }])
    .handle("render_page_text", ({ format }) => ({ token: `t-${format}`, extension: format, byteLength: 1536, pageCount: null, warnings: [], attachmentCount: 2 }))
    .handle("render_annotated_pdf", () => ({ token: "a", extension: "pdf", byteLength: 10, pageCount: 1, warnings: [], attachmentCount: 0 }))
    .handle("list_ink_layers", () => [])
    .handle("list_pdf_annotations", () => [])
    .handle("read_export", () => new TextEncoder().encode("# Notes"))
    .handle("save_export", () => saveAnswer);
});

afterEach(() => {
  view?.unmount();
  view = undefined;
  document.body.innerHTML = "";
});

async function until<T>(fn: () => T | null | undefined | false, rounds = 80): Promise<T> {
  for (let i = 0; i < rounds; i++) {
    const value = fn();
    if (value) return value;
    await act(async () => {
      await new Promise((r) => setTimeout(r, 25));
    });
  }
  throw new Error("not reached");
}

const page = (pageType: string): PageRecord => ({ id: "p", title: " Notes ", pageType }) as PageRecord;
const q = (selector: string) => document.querySelector<HTMLElement>(selector);

function openOn(pageType: string, onClose = vi.fn()) {
  const root = document.createElement("div");
  root.setAttribute("data-export-root", "p");
  root.setAttribute("data-ink-layer-id", "L");
  root.innerHTML = '<h1 data-export-title="">Shown title</h1><p data-block-id="b">Text</p>';
  document.body.appendChild(root);
  view = mount(<ExportDialog page={page(pageType)} onClose={onClose} />);
  return onClose;
}

describe("the export dialog", { timeout: 30_000 }, () => {
  it("warns that Markdown leaves the drawings out and previews the rendered text", async () => {
    openOn("markdown");
    await settle();
    act(() => q('[data-format="markdown"]')!.click());
    const text = await until(() => q('[data-preview-kind="text"] pre'));
    expect(text.textContent).toBe("# Notes");
    expect(q("[data-export-warnings]")?.textContent).toBe("Drawings will not be exported.");
    expect(q("[data-export-summary]")?.textContent).toBe("Markdown · 1.5 KB · 2 images saved to images/");
    expect(shell.callsOf("render_page_text")[0].args).toEqual({ pageId: "p", format: "md" });
  });

  it("keeps the dialog without a notice when the save dialog is dismissed, and closes after saving", async () => {
    const onClose = openOn("markdown");
    await settle();
    act(() => q('[data-format="plainText"]')!.click());
    await until(() => !(q("[data-export-save]") as HTMLButtonElement).disabled);
    act(() => q("[data-export-save]")!.click());
    await until(() => shell.callsOf("save_export").length === 1);
    await settle();
    expect(fake.notices).toEqual([]);
    expect(onClose).not.toHaveBeenCalled();
    expect(shell.callsOf("save_export")[0].args).toEqual({ token: "t-txt", suggestedName: "Shown title" });
    saveAnswer = "/home/u/Shown title.txt";
    act(() => q("[data-export-save]")!.click());
    await until(() => onClose.mock.calls.length === 1);
    expect(fake.notices).toEqual([["Exported to /home/u/Shown title.txt · 2 images saved to images/", "success"]]);
  });

  it("offers a PDF page only the annotated PDF", async () => {
    view = mount(<ExportDialog page={page("pdf")} onClose={() => {}} />);
    await settle();
    expect([...document.querySelectorAll("[data-format]")].map((b) => b.getAttribute("data-format"))).toEqual(["annotatedPdf"]);
    await until(() => shell.callsOf("render_annotated_pdf").length === 1);
    expect(shell.callsOf("render_annotated_pdf")[0].args).toEqual({ pageId: "p", pages: [] });
  });
});
