"use client";

// The small edit menu that replaces the web view's own context menu.
import { Clipboard, Copy, Scissors, TextCursorInput } from "lucide-react";
import { type ReactNode, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

type Editable = HTMLInputElement | HTMLTextAreaElement | HTMLElement;
type MenuState = {
  x: number;
  y: number;
  kind: "editable" | "selection";
  element: Editable | null;
  range: Range | null;
};

const MENU_WIDTH = 244;

function editableOf(target: EventTarget | null): Editable | null {
  if (!(target instanceof Element)) return null;
  const field = target.closest("input, textarea");
  if (field) return field as Editable;
  const editable = target.closest('[contenteditable="true"]');
  return editable instanceof HTMLElement ? editable : null;
}

function isField(element: Editable | null): element is HTMLInputElement | HTMLTextAreaElement {
  return element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement;
}

function selectionTouches(target: EventTarget | null): boolean {
  const selection = document.getSelection();
  if (!selection || selection.isCollapsed || selection.rangeCount === 0 || !(target instanceof Node)) return false;
  const range = selection.getRangeAt(0);
  return range.intersectsNode(target) || range.commonAncestorContainer.contains(target);
}

function restore(state: MenuState): void {
  const { element, range } = state;
  if (!element) return;
  element.focus();
  if (range && !isField(element)) {
    const selection = document.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
  }
}

/** Puts `text` in place of the field's selection, with the caret after it. */
export function pasteIntoField(field: HTMLInputElement | HTMLTextAreaElement, text: string): void {
  const value = field.value;
  const start = field.selectionStart ?? value.length;
  const end = field.selectionEnd ?? value.length;
  field.value = value.slice(0, start) + text + value.slice(end);
  const caret = start + text.length;
  field.setSelectionRange(caret, caret);
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

export function EditContextMenu() {
  const { t } = useTranslation("shell");
  const [menu, setMenu] = useState<MenuState | null>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const prevent = (event: MouseEvent) => event.preventDefault();
    const open = (event: MouseEvent) => {
      const element = editableOf(event.target);
      if (element) {
        let range: Range | null = null;
        const selection = document.getSelection();
        if (!isField(element) && selection && selection.rangeCount > 0) {
          const r = selection.getRangeAt(0);
          if (element.contains(r.commonAncestorContainer)) range = r.cloneRange();
        }
        element.focus();
        setMenu({ x: event.clientX, y: event.clientY, kind: "editable", element, range });
      } else if (selectionTouches(event.target)) {
        setMenu({ x: event.clientX, y: event.clientY, kind: "selection", element: null, range: null });
      } else {
        setMenu(null);
      }
    };
    const close = () => setMenu(null);
    window.addEventListener("contextmenu", prevent, true);
    window.addEventListener("contextmenu", open);
    window.addEventListener("blur", close);
    window.addEventListener("resize", close);
    document.addEventListener("scroll", close, true);
    return () => {
      window.removeEventListener("contextmenu", prevent, true);
      window.removeEventListener("contextmenu", open);
      window.removeEventListener("blur", close);
      window.removeEventListener("resize", close);
      document.removeEventListener("scroll", close, true);
    };
  }, []);

  useEffect(() => {
    if (!menu) return;
    const away = (event: PointerEvent) => {
      if (!menuRef.current?.contains(event.target as Node)) setMenu(null);
    };
    const escape = (event: KeyboardEvent) => {
      if (event.key === "Escape") setMenu(null);
    };
    window.addEventListener("pointerdown", away, true);
    window.addEventListener("keydown", escape, true);
    return () => {
      window.removeEventListener("pointerdown", away, true);
      window.removeEventListener("keydown", escape, true);
    };
  }, [menu]);

  if (!menu) return null;

  const run = (command: "cut" | "copy" | "selectAll") => {
    setMenu(null);
    if (menu.kind === "editable") restore(menu);
    document.execCommand(command);
  };
  const paste = async () => {
    setMenu(null);
    restore(menu);
    let text: string;
    try {
      text = await navigator.clipboard.readText();
    } catch {
      return;
    }
    const element = menu.element;
    if (isField(element)) pasteIntoField(element, text);
    else document.execCommand("insertText", false, text);
  };

  const items: { key: string; label: string; icon: ReactNode; shortcut: string; run: () => void }[] =
    menu.kind === "editable"
      ? [
          { key: "cut", label: t("contextMenu.cut"), icon: <Scissors />, shortcut: "Ctrl+X", run: () => run("cut") },
          { key: "copy", label: t("contextMenu.copy"), icon: <Copy />, shortcut: "Ctrl+C", run: () => run("copy") },
          { key: "paste", label: t("contextMenu.paste"), icon: <Clipboard />, shortcut: "Ctrl+V", run: () => void paste() },
          {
            key: "selectAll",
            label: t("contextMenu.selectAll"),
            icon: <TextCursorInput />,
            shortcut: "Ctrl+A",
            run: () => run("selectAll"),
          },
        ]
      : [{ key: "copy", label: t("contextMenu.copy"), icon: <Copy />, shortcut: "Ctrl+C", run: () => run("copy") }];

  const left = Math.max(4, Math.min(menu.x, window.innerWidth - MENU_WIDTH - 4));
  return (
    <div
      ref={menuRef}
      role="menu"
      aria-label={t("contextMenu.label")}
      data-slot="edit-context-menu"
      className="fixed z-[60] rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-md"
      style={{ left, top: menu.y, width: MENU_WIDTH }}
      onMouseDown={(event) => event.preventDefault()}
    >
      {items.map((item) => (
        <button
          key={item.key}
          type="button"
          role="menuitem"
          data-action={item.key}
          className="flex w-full items-center gap-2 rounded-sm px-2 py-1.5 text-left text-sm outline-none hover:bg-accent focus:bg-accent [&_svg]:size-4"
          onClick={item.run}
        >
          {item.icon}
          <span className="flex-1">{item.label}</span>
          <span className="text-xs text-muted-foreground">{item.shortcut}</span>
        </button>
      ))}
    </div>
  );
}
