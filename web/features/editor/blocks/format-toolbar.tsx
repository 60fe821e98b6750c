"use client";
// The floating toolbar over a text selection inside a block.
import { BoldIcon, CodeIcon, HighlighterIcon, ItalicIcon, LinkIcon, SigmaIcon, UnderlineIcon } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { sanitizeLinkUrl } from "../markdown/inline";
import { createMathChip, promptFormulaAtSelection } from "../math/inline-chips";

export const TEXT_COLOURS = ["#f1f1ef", "#e06c75", "#e5c07b", "#98c379", "#61afef"];
export const HIGHLIGHT_COLOUR = "#5c4b1f";

type Place = { x: number; top: number; blockEl: HTMLElement };

function editableOf(node: Node | null): HTMLElement | null {
  const el = node && (node.nodeType === 1 ? (node as Element) : node.parentElement);
  return (el?.closest("[data-editable-text]") as HTMLElement | null) ?? null;
}

/** The selection's range cut to the editable element its anchor lies in. */
function rangeInBlock(blockEl: HTMLElement): Range | null {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
  const range = selection.getRangeAt(0).cloneRange();
  if (!blockEl.contains(range.startContainer)) range.setStart(blockEl, 0);
  if (!blockEl.contains(range.endContainer)) range.setEnd(blockEl, blockEl.childNodes.length);
  return range;
}

/** Wraps the selected part of a block in an element and keeps it selected. */
export function wrapSelection(blockEl: HTMLElement, make: () => HTMLElement): boolean {
  const range = rangeInBlock(blockEl);
  if (!range || range.collapsed) return false;
  const wrapper = make();
  wrapper.appendChild(range.extractContents());
  range.insertNode(wrapper);
  const selection = document.getSelection();
  const after = document.createRange();
  after.selectNodeContents(wrapper);
  selection?.removeAllRanges();
  selection?.addRange(after);
  return true;
}

export function applyFormat(blockEl: HTMLElement, action: string, value?: string): boolean {
  switch (action) {
    case "bold":
    case "italic":
    case "underline":
      document.execCommand("styleWithCSS", false, "false");
      return document.execCommand(action);
    case "code":
      return wrapSelection(blockEl, () => {
        const code = document.createElement("code");
        return code;
      });
    case "color":
    case "background":
      return wrapSelection(blockEl, () => {
        const span = document.createElement("span");
        span.setAttribute("style", `${action}: ${value};`);
        return span;
      });
    case "link": {
      const address = sanitizeLinkUrl((value ?? "").trim());
      return wrapSelection(blockEl, () => {
        const a = document.createElement("a");
        a.setAttribute("href", address);
        a.setAttribute("target", "_blank");
        a.setAttribute("rel", "noreferrer");
        return a;
      });
    }
    case "formula": {
      // `value` is the source the formula prompt gave; without one, the selected text.
      const range = rangeInBlock(blockEl);
      const source = (value ?? range?.toString() ?? "").replace(/\u200b/g, "").trim();
      if (!range || !source) return false;
      range.deleteContents();
      range.insertNode(createMathChip(document, source));
      return true;
    }
    default:
      return false;
  }
}

export function FormatToolbar({
  root,
  onFormatted,
}: {
  root: React.RefObject<HTMLElement | null>;
  onFormatted: (blockEl: HTMLElement) => void;
}) {
  const { t } = useTranslation();
  const [place, setPlace] = useState<Place | null>(null);

  useEffect(() => {
    const update = () => {
      const selection = document.getSelection();
      const blockEl = selection && !selection.isCollapsed && selection.rangeCount ? editableOf(selection.anchorNode) : null;
      if (!blockEl || !root.current?.contains(blockEl) || !selection?.toString()) {
        setPlace((p) => (p ? null : p));
        return;
      }
      const rect = selection.getRangeAt(0).getBoundingClientRect();
      const next = { x: rect.left + rect.width / 2, top: Math.max(36, rect.top - 42), blockEl };
      setPlace((p) => (p && p.x === next.x && p.top === next.top && p.blockEl === blockEl ? p : next));
    };
    document.addEventListener("selectionchange", update);
    return () => document.removeEventListener("selectionchange", update);
  }, [root]);

  if (!place) return null;
  const run = (action: string, value?: string) => {
    if (action === "formula") {
      // The prompt saves the block itself, through an input event.
      void promptFormulaAtSelection(place.blockEl);
      return;
    }
    if (action === "link") {
      // The prompt may take the selection away; the link goes where it was.
      const selection = document.getSelection();
      const saved = selection && selection.rangeCount ? selection.getRangeAt(0).cloneRange() : null;
      const address = window.prompt(t("editor:toolbar.linkPrompt"));
      if (!address || !address.trim() || !saved) return;
      selection?.removeAllRanges();
      selection?.addRange(saved);
      value = address;
    }
    if (applyFormat(place.blockEl, action, value)) onFormatted(place.blockEl);
  };
  const button = (action: string, title: string, icon: React.ReactNode, value?: string) => (
    <button
      key={`${action}:${value ?? ""}`}
      type="button"
      title={title}
      aria-label={title}
      data-format={value ? `${action}:${value}` : action}
      className="flex size-7 items-center justify-center rounded hover:bg-accent"
      onMouseDown={(e) => e.preventDefault()}
      onClick={() => run(action, value)}
    >
      {icon}
    </button>
  );
  return (
    <div
      role="toolbar"
      aria-label={t("editor:toolbar.label")}
      data-format-toolbar=""
      data-export-ignore=""
      className="fixed z-50 flex -translate-x-1/2 items-center gap-0.5 rounded-lg border border-border bg-popover p-1 text-popover-foreground shadow-lg"
      style={{ left: place.x, top: place.top }}
      onMouseDown={(e) => e.preventDefault()}
    >
      {button("bold", t("editor:toolbar.bold"), <BoldIcon className="size-4" />)}
      {button("italic", t("editor:toolbar.italic"), <ItalicIcon className="size-4" />)}
      {button("underline", t("editor:toolbar.underline"), <UnderlineIcon className="size-4" />)}
      {button("code", t("editor:toolbar.code"), <CodeIcon className="size-4" />)}
      {button("link", t("editor:toolbar.link"), <LinkIcon className="size-4" />)}
      {button("formula", t("editor:toolbar.formula"), <SigmaIcon className="size-4" />)}
      <span className="mx-1 h-5 w-px bg-border" />
      {TEXT_COLOURS.map((colour) =>
        button(
          "color",
          t("editor:toolbar.textColor", { color: colour }),
          <span className="size-4 rounded-full border border-border" style={{ background: colour }} />,
          colour,
        ),
      )}
      {button("background", t("editor:toolbar.highlight"), <HighlighterIcon className="size-4" />, HIGHLIGHT_COLOUR)}
    </div>
  );
}

