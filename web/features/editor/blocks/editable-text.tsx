"use client";
// The one editable element of a text block. Its HTML comes from the stored
// text and is read back after every input; ordinary typing never rebuilds it.
import { type ImageSource, imageSourcesFromTransfer } from "../images/client";
import { memo, useLayoutEffect, useRef } from "react";
import { cn } from "@/lib/utils";
import { matchShortcut } from "../markdown/blocks";
import {
  inlineFormulaPattern,
  renderInlineMarkdown,
  serializeInlineMarkdown,
  serializePlainText,
} from "../markdown/inline";
import { convertTypedFormula, editChip, handleChipKey, hydrateMathChips, pressedChip } from "../math/inline-chips";
import { isInlineFormulaEditing } from "../math/inline-prompt";
import { caretOffset, caretOnEdgeLine, caretX, placeCaret, setCaretOffset, splitAtCaret, type CaretSplit } from "./caret";
import type { ContentBlock } from "./editor-document";
import type { AnchorRect } from "./place-menu";

export type TextBlockCallbacks = {
  onInput(id: string, text: string, forcedStep: boolean): void;
  onEnter(id: string, split: CaretSplit | null): void;
  onIndent(id: string, step: 1 | -1): void;
  onNavigate(id: string, direction: 1 | -1, x: number): void;
  onBackspace(id: string): void;
  onDeleteForward(id: string): string | null;
  onShortcut(id: string, type: string, attributes: string, after: string, marker: string): void;
  onSlash(id: string, anchor: AnchorRect, query: string): void;
  onMention(id: string, anchor: AnchorRect, query: string): void;
  onCloseMenu(id: string): void;
  onPasteText(id: string, text: string, split: CaretSplit | null, el: HTMLElement): boolean;
  onImages?(id: string, sources: ImageSource[]): void;
  onSelect(id: string, how: "up" | "down" | "block" | "all"): void;
  onFocusBlock(id: string): void;
};

type Props = {
  block: ContentBlock;
  rich: boolean;
  editable: boolean;
  historyRevision: number;
  placeholder: string;
  className?: string;
  callbacks: TextBlockCallbacks;
};

function serializeElement(el: HTMLElement, rich: boolean): string {
  return rich ? serializeInlineMarkdown(el) : serializePlainText(el);
}

function anchorOf(el: HTMLElement): AnchorRect {
  const rect = el.getBoundingClientRect();
  return { left: rect.left, top: rect.top, bottom: rect.bottom };
}

const MENU_TEXT = /^\/([^\s/]*)$/;
const MENTION_TEXT = /(?:^|\s)@([^\s@]*)$/;

// Pasted or dropped pictures that the web view put in the element itself:
// they are taken out and handed on as files, never loaded from the element.
function takeForeignPictures(el: HTMLElement): boolean {
  const pictures = Array.from(el.querySelectorAll("img:not([data-inline-markdown-image])"));
  pictures.forEach((img) => img.remove());
  return pictures.length > 0;
}

/**
 * The stored form of pasted markup: read in an inert document, only its
 * marks are kept; nothing of it runs or loads.
 */
export function pastedHtmlToInline(html: string): string {
  const parsed = new DOMParser().parseFromString(html, "text/html");
  parsed.querySelectorAll("img, script, style, iframe, object, embed, svg, video, audio, template").forEach((n) => n.remove());
  return serializeInlineMarkdown(parsed.body).replace(/^\n+|\n+$/g, "");
}

let textDragFromEditor = false;

/** Sets the element's HTML from stored text; the formula chips are drawn after it. */
function showStored(el: HTMLElement, text: string, rich: boolean): void {
  el.innerHTML = renderInlineMarkdown(text, rich);
  if (rich) hydrateMathChips(el);
}

/** An editing command of the web view, which keeps its own undo; false where it is missing. */
function editingCommand(name: string, value?: string): boolean {
  try {
    return typeof document.execCommand === "function" && document.execCommand(name, false, value);
  } catch {
    return false;
  }
}

function insertAtCaret(node: Node): void {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0) return;
  const range = selection.getRangeAt(0);
  range.deleteContents();
  const last = node.nodeType === 11 ? node.lastChild : node;
  range.insertNode(node);
  if (last) {
    range.setStartAfter(last);
    range.collapse(true);
    selection.removeAllRanges();
    selection.addRange(range);
  }
}

function insertPlainText(text: string): void {
  if (!editingCommand("insertText", text)) insertAtCaret(document.createTextNode(text));
}

function insertHtml(html: string): void {
  if (editingCommand("insertHTML", html)) return;
  const template = document.createElement("template");
  template.innerHTML = html;
  insertAtCaret(template.content);
}

export const EditableText = memo(function EditableText({
  block,
  rich,
  editable,
  historyRevision,
  placeholder,
  className,
  callbacks,
}: Props) {
  const ref = useRef<HTMLDivElement>(null);
  const lastReported = useRef<string | null>(null);
  const composing = useRef(false);
  const menuOpen = useRef(false);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const shown = serializeElement(el, rich);
    if (shown === block.content || composing.current) return;
    // The user's own typing is already shown (equal above), so only outside
    // changes get here; the caret keeps its place in characters.
    const focused = el.ownerDocument.activeElement === el;
    const offset = focused ? caretOffset(el) : null;
    showStored(el, block.content, rich);
    if (focused) setCaretOffset(el, offset ?? Number.MAX_SAFE_INTEGER);
  }, [block.content, block.blockType, block.id, historyRevision, rich]);

  const report = (forcedStep: boolean) => {
    const el = ref.current;
    if (!el) return;
    if (takeForeignPictures(el)) forcedStep = true;
    const text = serializeElement(el, rich);
    lastReported.current = text;
    callbacks.onInput(block.id, text, forcedStep);
    const plain = (el.textContent ?? "").replace(/\u200b/g, "").replace(/\n+$/, "");
    const slash = MENU_TEXT.exec(plain);
    const mention = slash ? null : MENTION_TEXT.exec(plain);
    if (slash) {
      menuOpen.current = true;
      callbacks.onSlash(block.id, anchorOf(el), slash[1]);
    } else if (mention && rich) {
      menuOpen.current = true;
      callbacks.onMention(block.id, anchorOf(el), mention[1]);
    } else if (menuOpen.current) {
      menuOpen.current = false;
      callbacks.onCloseMenu(block.id);
    }
  };

  const onKeyDown = (event: React.KeyboardEvent<HTMLDivElement>) => {
    const el = ref.current;
    if (!el || event.defaultPrevented || composing.current || event.nativeEvent.isComposing) return;
    if (editable && rich && handleChipKey(el, event)) return;
    const key = event.key;
    const mod = event.ctrlKey || event.metaKey;
    const type = block.blockType;
    const listish = type === "list_item" || type === "todo";
    if (key === " " && rich && !mod && !event.altKey) {
      const split = splitAtCaret(el, rich);
      const shortcut = split ? matchShortcut(split.before, split.after) : null;
      if (split && shortcut) {
        event.preventDefault();
        lastReported.current = split.after;
        showStored(el, split.after, rich);
        placeCaret(el, "start");
        callbacks.onShortcut(block.id, shortcut.type, shortcut.attributes, split.after, shortcut.marker);
      }
      return;
    }
    if (key === "Tab" && listish && !mod) {
      event.preventDefault();
      callbacks.onIndent(block.id, event.shiftKey ? -1 : 1);
      return;
    }
    if (!editable) return;
    if ((key === "ArrowUp" || key === "ArrowDown") && event.shiftKey && !mod && !event.altKey) {
      if (caretOnEdgeLine(el, key === "ArrowUp" ? "first" : "last")) {
        event.preventDefault();
        callbacks.onSelect(block.id, key === "ArrowUp" ? "up" : "down");
      }
      return;
    }
    if (key === "Escape") {
      event.preventDefault();
      callbacks.onSelect(block.id, "block");
      return;
    }
    if (mod && !event.shiftKey && !event.altKey && (key === "a" || key === "A")) {
      const text = (el.textContent ?? "").replace(/\u200b/g, "");
      const selected = (el.ownerDocument.getSelection()?.toString() ?? "").replace(/\u200b/g, "");
      if (text === "" || selected === text) {
        event.preventDefault();
        callbacks.onSelect(block.id, "all");
      }
      return;
    }
    if ((key === "ArrowUp" || key === "ArrowDown") && !event.shiftKey && !mod && !event.altKey) {
      if (caretOnEdgeLine(el, key === "ArrowUp" ? "first" : "last")) {
        event.preventDefault();
        callbacks.onNavigate(block.id, key === "ArrowUp" ? -1 : 1, caretX(el));
      }
      return;
    }
    if (key === "Enter") {
      if (event.shiftKey || type === "code") {
        event.preventDefault();
        if (!editingCommand("insertLineBreak")) insertAtCaret(document.createElement("br"));
        return;
      }
      event.preventDefault();
      callbacks.onEnter(block.id, splitAtCaret(el, rich));
      return;
    }
    if (key === "Backspace" && !mod) {
      const empty = (el.textContent ?? "").replace(/[\u200b\s]/g, "") === "" && !el.querySelector("[data-math]");
      if (empty) {
        event.preventDefault();
        callbacks.onBackspace(block.id);
      }
      return;
    }
    if (key === "Delete" && !mod) {
      const split = splitAtCaret(el, rich);
      if (split && split.after === "") {
        event.preventDefault();
        const merged = callbacks.onDeleteForward(block.id);
        if (merged !== null) {
          showStored(el, merged, rich);
          lastReported.current = merged;
          placeCaret(el, "end");
        }
      }
    }
  };

  const onPaste = (event: React.ClipboardEvent<HTMLDivElement>) => {
    const el = ref.current;
    if (!el || !editable) return;
    const data = event.clipboardData;
    const files = Array.from(data.files ?? []).filter((f) => f.type.startsWith("image/"));
    if (files.length > 0) {
      event.preventDefault();
      callbacks.onImages?.(block.id, files);
      return;
    }
    // Pictures of pasted HTML become image blocks; its text still goes in at the caret.
    if (/<img[\s>]/i.test(data.getData("text/html"))) {
      const pictures = imageSourcesFromTransfer(data);
      if (pictures.length > 0) callbacks.onImages?.(block.id, pictures);
    }
    const text = data.getData("text/plain");
    event.preventDefault();
    if (text && callbacks.onPasteText(block.id, text, splitAtCaret(el, rich), el)) return;
    insertTransfer(data.getData("text/html"), text);
  };

  // Markup and text from a paste or a drop go in through the stored form only.
  const insertTransfer = (html: string, text: string) => {
    const stored = rich && html ? pastedHtmlToInline(html) : "";
    if (stored) {
      insertHtml(renderInlineMarkdown(stored));
      if (ref.current) hydrateMathChips(ref.current);
      report(false);
    } else if (text) {
      insertPlainText(text);
      report(false);
    }
  };

  const onDrop = (event: React.DragEvent<HTMLDivElement>) => {
    const transfer = event.dataTransfer;
    const types = Array.from(transfer.types ?? []);
    if (types.includes("application/x-quorvane-blocks")) {
      event.preventDefault();
      return;
    }
    // Text dragged within the editor moves as the web view moves it; only what
    // comes from elsewhere is read through the stored form.
    if (textDragFromEditor) return;
    if (!editable || types.includes("Files") || !(types.includes("text/html") || types.includes("text/plain"))) return;
    event.preventDefault();
    const doc = event.currentTarget.ownerDocument as Document & {
      caretRangeFromPoint?: (x: number, y: number) => Range | null;
    };
    const range = doc.caretRangeFromPoint?.(event.clientX, event.clientY);
    event.currentTarget.focus();
    if (range && event.currentTarget.contains(range.startContainer)) {
      doc.getSelection()?.removeAllRanges();
      doc.getSelection()?.addRange(range);
    } else {
      placeCaret(event.currentTarget, "end");
    }
    insertTransfer(transfer.getData("text/html"), transfer.getData("text/plain"));
  };

  const onBlur = () => {
    const el = ref.current;
    // The inline formula prompt takes the focus and gives it back with its chip.
    if (!el || isInlineFormulaEditing()) return;
    const shown = serializeElement(el, rich);
    if (shown !== block.content && shown !== lastReported.current) {
      showStored(el, block.content, rich);
    } else if (rich && new RegExp(inlineFormulaPattern.source).test(shown) && !el.querySelector("[data-math]")) {
      showStored(el, shown, rich);
    }
  };

  const onPointerDown = (event: React.PointerEvent<HTMLDivElement>) => {
    const el = ref.current;
    const chip = el && editable && rich ? pressedChip(el, event) : null;
    if (!el || !chip) return;
    event.preventDefault();
    void editChip(el, chip);
  };

  return (
    <div
      ref={ref}
      data-editable-text=""
      data-block-text={block.id}
      contentEditable={editable}
      suppressContentEditableWarning
      spellCheck={rich}
      role="textbox"
      aria-multiline="true"
      data-placeholder={placeholder}
      className={cn(
        "min-h-[1.65em] min-w-0 flex-1 whitespace-pre-wrap break-words outline-none",
        "[&_a]:text-primary [&_a]:underline [&_a]:underline-offset-2 [&_code]:rounded [&_code]:bg-muted [&_code]:px-1 [&_code]:font-mono [&_code]:text-[0.92em]",
        editable && "focus:empty:before:pointer-events-none focus:empty:before:text-muted-foreground/60 focus:empty:before:content-[attr(data-placeholder)]",
        className,
      )}
      onInput={(event) => {
        const native = event.nativeEvent as InputEvent;
        if (composing.current || native.isComposing) return;
        // A typed closing "$" makes a chip, saved as an undo step of its own.
        const chip =
          rich && editable && native.inputType === "insertText" && !!native.data?.endsWith("$") && convertTypedFormula(ref.current!);
        report(chip || native.inputType === "insertReplacementText");
      }}
      onPointerDown={onPointerDown}
      onCompositionStart={() => {
        composing.current = true;
        ref.current?.setAttribute("data-composing", "true");
      }}
      onCompositionEnd={() => {
        composing.current = false;
        ref.current?.removeAttribute("data-composing");
        report(false);
      }}
      onKeyDown={onKeyDown}
      onPaste={onPaste}
      onBlur={onBlur}
      onFocus={() => callbacks.onFocusBlock(block.id)}
      onDrop={onDrop}
      onDragStart={() => {
        textDragFromEditor = true;
      }}
      onDragEnd={() => {
        textDragFromEditor = false;
      }}
    />
  );
});
