import { describe, expect, it } from "vitest";
import { documentTexts } from "@/features/pdf/viewer";
import type { PdfDocumentProxy } from "@/features/pdf/client";

function fakeDoc(pages: unknown[][]): PdfDocumentProxy {
  return {
    numPages: pages.length,
    getPage: async (n: number) => ({
      getViewport: () => ({ width: 1, height: 1 }),
      render: () => ({ promise: Promise.resolve(), cancel: () => {} }),
      getTextContent: async () => ({ items: pages[n - 1] }),
    }),
  };
}

describe("documentTexts", () => {
  it("joins each page's text items without separators, skipping marked-content entries", async () => {
    const doc = fakeDoc([
      [{ str: "alpha " }, { type: "beginMarkedContent" }, { str: "one" }, { type: "endMarkedContent" }],
      [],
      [{ str: "char" }, { str: "lie" }, null, { str: 3 }],
    ]);
    expect(await documentTexts(doc)).toEqual(["alpha one", "", "charlie"]);
  });
});
