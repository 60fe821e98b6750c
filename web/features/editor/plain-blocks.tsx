"use client";

// A plain editor for the page document: every block as a text field, Enter
// starts a new paragraph and Backspace at the start joins the block above.
import { type KeyboardEvent, memo, useLayoutEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/lib/utils";
import type { PageDocumentResult } from "./document/use-page-document";
import type { ContentBlock } from "./document/types";
import type { PageRecord } from "@/lib/pages";

export type BlockEditorProps = { page: PageRecord; document: PageDocumentResult };

function newBlockId(): string {
  return crypto.randomUUID();
}

function fit(field: HTMLTextAreaElement): void {
  fitAll([field]);
}

// All heights are reset first and read together: one layout for the whole
// list instead of one per field.
function fitAll(fields: HTMLTextAreaElement[]): void {
  if (fields.length === 0) return;
  for (const field of fields) field.style.height = "auto";
  const heights = fields.map((field) => field.scrollHeight);
  fields.forEach((field, i) => {
    field.style.height = `${heights[i]}px`;
  });
}

function PlainBlockList({ page, document: doc }: BlockEditorProps) {
  const { t } = useTranslation("editor");
  const fields = useRef(new Map<string, HTMLTextAreaElement>());
  const focusAfter = useRef<{ id: string; at: number } | null>(null);
  const fitted = useRef(new WeakMap<HTMLTextAreaElement, string>());
  const { blocks, historyRevision, blocksRef } = doc;

  // Lists replaced from outside the typing (merge, undo, restore) show their text.
  useLayoutEffect(() => {
    const refit: HTMLTextAreaElement[] = [];
    for (const block of blocksRef.current) {
      const field = fields.current.get(block.id);
      if (!field) continue;
      if (field.value !== block.content) field.value = block.content;
      else if (fitted.current.get(field) === field.value) continue;
      fitted.current.set(field, field.value);
      refit.push(field);
    }
    fitAll(refit);
    const wanted = focusAfter.current;
    focusAfter.current = null;
    const field = wanted && fields.current.get(wanted.id);
    if (wanted && field) {
      field.focus();
      field.setSelectionRange(wanted.at, wanted.at);
    }
  }, [blocks, historyRevision, blocksRef]);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>, block: ContentBlock) => {
    if (event.nativeEvent.isComposing) return;
    const field = event.currentTarget;
    const list = blocksRef.current;
    const index = list.findIndex((b) => b.id === block.id);
    if (index < 0) return;
    if (event.key === "Enter" && !event.shiftKey && !event.ctrlKey && !event.metaKey && !event.altKey) {
      event.preventDefault();
      const before = field.value.slice(0, field.selectionStart);
      const after = field.value.slice(field.selectionEnd);
      const added: ContentBlock = {
        id: newBlockId(),
        pageId: page.id,
        parentBlockId: null,
        blockType: "paragraph",
        content: after,
        attributes: "{}",
        sortOrder: index + 1,
      };
      const next = list.slice();
      next.splice(index, 1, { ...list[index], content: before }, added);
      focusAfter.current = { id: added.id, at: 0 };
      doc.commit(next);
      return;
    }
    if (event.key === "Backspace" && index > 0 && field.selectionStart === 0 && field.selectionEnd === 0) {
      event.preventDefault();
      const above = list[index - 1];
      const next = list.slice();
      next.splice(index - 1, 2, { ...above, content: above.content + field.value });
      focusAfter.current = { id: above.id, at: above.content.length };
      doc.commit(next);
    }
  };

  return (
    <div data-plain-blocks="" className="flex flex-col gap-1">
      {blocks.map((block, i) => (
        <textarea
          key={block.id}
          ref={(el) => {
            if (el) fields.current.set(block.id, el);
            else fields.current.delete(block.id);
          }}
          data-block-id={block.id}
          data-block-type={block.blockType}
          aria-label={t("document.block", { number: i + 1 })}
          defaultValue={block.content}
          rows={1}
          spellCheck
          className={cn(
            "w-full resize-none overflow-hidden rounded-sm bg-transparent px-1 py-0.5 leading-relaxed outline-none focus-visible:bg-accent/30",
            block.blockType === "heading" ? "text-2xl font-semibold" : "text-base",
            block.blockType === "code" && "font-mono text-sm",
          )}
          onInput={(event) => {
            fit(event.currentTarget);
            fitted.current.set(event.currentTarget, event.currentTarget.value);
            doc.updateBlock(block.id, { content: event.currentTarget.value });
          }}
          onKeyDown={(event) => onKeyDown(event, block)}
          onCompositionStart={(event) => event.currentTarget.setAttribute("data-composing", "true")}
          onCompositionEnd={(event) => event.currentTarget.removeAttribute("data-composing")}
        />
      ))}
    </div>
  );
}

// The document's operations never change; a new status alone (saving,
// saved) does not redraw the fields.
export const PlainBlocks = memo(
  PlainBlockList,
  (before, after) =>
    before.page === after.page &&
    before.document.blocks === after.document.blocks &&
    before.document.historyRevision === after.document.historyRevision,
);
