"use client";
// The editor of a text page's blocks: typing and keys inside blocks, the
// block and page pickers, the format toolbar, block selection, the block
// clipboard and drag-move. Every change goes through the page document.
import { memo, type RefObject, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { emitWindowEvent, onWindowEvent } from "@/lib/app-events";
import { listPages, type PageRecord } from "@/lib/pages";
import { sameProps } from "@/lib/steady";
import { cn } from "@/lib/utils";
import { formatRoute, navigate, usePane } from "@/lib/navigation";
import { audioSeams } from "./document/audio-seams";
import type { ImageSource } from "./images/client";
import { BlockFrame, type BlockFrameCallbacks, type DropPosition } from "./blocks/block-frame";
import { BlockView, openEquationEditorOnDraw, type BlockViewCallbacks, type BlockViewProps, type Collection } from "./blocks/block-view";
import { placeCaret, placeCaretAtX, type CaretSplit } from "./blocks/caret";
import { blockDirection } from "./blocks/direction";
import type { BlockEntry, ContentBlock, EditorDocument } from "./blocks/editor-document";
import { FormatToolbar } from "./blocks/format-toolbar";
import { BlockActionsMenu, BlockPicker, filterMentionPages, MentionPicker, type BlockAction, type MenuState, type PickablePage } from "./blocks/menus";
import {
  computeHeadingNumbers,
  computeListIndexes,
  hiddenBlockIds,
  tableOfContentsEntries,
  type NumberingStyle,
} from "./blocks/numbering";
import {
    convertBlock,
  filterBlockDefinitions,
  flipHeadingNumbering,
  isHeadingNumbered,
  keptTextForPicker,
  patchAttributes,
  readAttributes,
  TEXT_BLOCK_TYPES,
  type BlockDefinition,
} from "./blocks/registry";
import { serializeInlineMarkdown } from "./markdown/inline";
import { InlineFormulaHost } from "./math/inline-prompt";
import {
  BLOCKS_MIME,
  blocksToHtml,
  copyRecordFor,
  entriesForSelectionPaste,
  entriesForTextPaste,
  parseBlocksPayload,
  writeBlockClipboard,
} from "./selection/clipboard";
import {
  backspaceBlock,
  deleteBlocks,
  deleteForward,
  duplicateBlock,
  enterAt,
  indentBlock,
  insertAfter,
  insertEntriesAt,
  moveBlock,
  moveBlocksTo,
  pasteAtCaret,
  replaceBlocks,
  selectionRange,
  toEntry,
  type CaretPlace,
} from "./selection/operations";

export type BlockEditorProps = {
  page: Pick<PageRecord, "id" | "workspaceId"> & { headingNumbering?: NumberingStyle | string };
  document: EditorDocument;
  editable?: boolean;
  /** Pages offered by the "@" picker; read from the workspace when absent. */
  pages?: PickablePage[];
  collections?: Collection[];
  onImages?: (blockId: string, sources: ImageSource[]) => void;
  onReport?: (actionKey: string, error: unknown) => void;
  /** Extra top margin per block id, keeping blocks off sheet margins. */
  blockSpacing?: ReadonlyMap<string, number>;
  /** Filled with what Enter in the page title does. */
  titleEnterRef?: RefObject<TitleEnter | null>;
};

export type TitleEnter = () => void;

// Enter in the title goes into these blocks when they come first; otherwise a new paragraph opens above.
const TITLE_ENTER_TARGETS = new Set(["heading", "list_item", "todo", "quote", "callout", "toggle"]);

type Selection = { anchor: string; focus: string };

/** The anchor of a running recording, which new blocks take. */
function recordingAnchor(): unknown {
  return audioSeams().currentAnchor() ?? undefined;
}

/** Pasted entries: anchors resolved, and those not copied from blocks take the running recording's. */
function pastedEntries(entries: BlockEntry[], fromRecord: boolean): BlockEntry[] {
  const anchor = fromRecord ? undefined : recordingAnchor();
  const seams = audioSeams();
  return entries.map((e) => ({
    ...e,
    attributes: seams.resolveAttributes(anchor === undefined ? e.attributes : patchAttributes(e.attributes, { audioAnchor: anchor })),
  }));
}
type FocusRequest = CaretPlace | { id: string; x: number; line: "first" | "last" } | { id: string; cell: "first" };

export const BLOCKS_MOVED_EVENT = "blocks-moved";
export type BlocksMoved = { pageId: string; ids: string[] };

export function quoted(id: string): string {
  return `"${id.replace(/["\\]/g, "\\$&")}"`;
}

function editableOf(root: HTMLElement | null, id: string): HTMLElement | null {
  return (root?.querySelector(`[data-block-text=${quoted(id)}]`) as HTMLElement | null) ?? null;
}

function insideField(target: EventTarget | null): boolean {
  const el = target instanceof Element ? target : null;
  return !!el?.closest('[role="dialog"], [role="alertdialog"], input, textarea, select');
}

// A table's cells and cell ranges have keys and a clipboard of their own.
function insideTable(target: EventTarget | null): boolean {
  const el = target instanceof Element ? target : null;
  return !!el?.closest("[data-table-editor]");
}

type BlockItemProps = BlockViewProps & {
  spacing?: number;
  dragged: boolean;
  selected: boolean;
  dropPosition: DropPosition | null;
  frameCallbacks: BlockFrameCallbacks;
};

// One block in its frame; redrawn only when its own props change.
const BlockItem = memo(function BlockItem({ spacing, dragged, selected, dropPosition, frameCallbacks, ...view }: BlockItemProps) {
  return (
    <BlockFrame
      id={view.block.id}
      blockType={view.block.blockType}
      spacing={spacing}
      dragged={dragged}
      selected={selected}
      dropPosition={dropPosition}
      editable={view.editable}
      callbacks={frameCallbacks}
    >
      <BlockView {...view} />
    </BlockFrame>
  );
});

// The blocks are drawn in groups, so that the web view lays out a few dozen
// siblings after each keystroke rather than every block of a long page.
const CHUNK = 50;
function chunksOf<T>(list: T[]): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < list.length; i += CHUNK) out.push(list.slice(i, i + CHUNK));
  return out;
}

function BlockEditorView({ page, document: doc, editable = true, pages, collections, onImages, onReport, blockSpacing, titleEnterRef }: BlockEditorProps) {
  const { t } = useTranslation();
  const pane = usePane();
  const rootRef = useRef<HTMLDivElement>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [highlighted, setHighlighted] = useState(0);
  const [selection, setSelectionState] = useState<Selection | null>(null);
  const [dragged, setDragged] = useState<string[] | null>(null);
  const [drop, setDrop] = useState<{ id: string; position: DropPosition } | null>(null);
  const [workspacePages, setWorkspacePages] = useState<PickablePage[] | null>(null);
  const focusRequest = useRef<FocusRequest | null>(null);
  const pointerSelect = useRef<{ startId: string; active: boolean } | null>(null);
  const focusAtPress = useRef<Element | null>(null);
  const focusBeforeMenu = useRef<Element | null>(null);

  const blocks = doc.blocks;
  const numbering = (page.headingNumbering ?? "none") as NumberingStyle;
  const derived = useMemo(() => {
    const hidden = hiddenBlockIds(blocks);
    const numbers = computeHeadingNumbers(blocks, numbering);
    const hasContents = blocks.some((b) => b.blockType === "toc");
    return {
      hidden,
      numbers,
      hasContents,
      contents: hasContents ? tableOfContentsEntries(blocks, numbers) : [],
      listIndexes: computeListIndexes(blocks),
    };
  }, [blocks, numbering]);

  const latest = useRef({ doc, page, selection, menu, dragged, derived, editable, pane, onImages, onReport, t });
  latest.current = { doc, page, selection, menu, dragged, derived, editable, pane, onImages, onReport, t };

  const setSelection = useCallback((next: Selection | null) => {
    latest.current.selection = next;
    setSelectionState(next);
    if (next) {
      document.getSelection()?.removeAllRanges();
      const active = document.activeElement as HTMLElement | null;
      if (active && rootRef.current?.contains(active)) active.blur();
      rootRef.current?.focus({ preventScroll: true });
    }
  }, []);

  const visibleList = useCallback((): ContentBlock[] => {
    const list = latest.current.doc.blocksRef.current;
    const hidden = hiddenBlockIds(list);
    return list.filter((b) => !hidden.has(b.id));
  }, []);

  const commit = useCallback((next: ContentBlock[], focus?: FocusRequest) => {
    focusRequest.current = focus ?? null;
    latest.current.doc.commit(next);
  }, []);

  const applyFocus = useCallback((request: FocusRequest) => {
    const el =
      "cell" in request
        ? (rootRef.current?.querySelector<HTMLElement>(`[data-block-id=${quoted(request.id)}] [data-cell="0:0"]`) ?? null)
        : editableOf(rootRef.current, request.id);
    if (!el) return false;
    el.focus({ preventScroll: false });
    if ("cell" in request) placeCaret(el, "start");
    else if ("x" in request) placeCaretAtX(el, request.x, request.line);
    else placeCaret(el, request.at);
    return true;
  }, []);

  useLayoutEffect(() => {
    const request = focusRequest.current;
    if (!request) return;
    // A request for a block that is gone, hidden or without text is dropped, not kept for a later render.
    const list = doc.blocksRef.current;
    const target = list.find((b) => b.id === request.id);
    if (applyFocus(request) || !target || !TEXT_BLOCK_TYPES.has(target.blockType) || hiddenBlockIds(list).has(request.id)) {
      focusRequest.current = null;
    }
  });

  const closeMenu = useCallback(() => setMenu(null), []);

  useEffect(() => {
    if (!titleEnterRef) return;
    titleEnterRef.current = () => {
      const list = latest.current.doc.blocksRef.current;
      const first = list[0];
      const into = first && ((first.blockType === "paragraph" && first.content === "") || TITLE_ENTER_TARGETS.has(first.blockType));
      if (into) {
        focusRequest.current = null;
        applyFocus({ id: first.id, at: "start" });
        return;
      }
      const result = insertAfter(list, null, latest.current.page.id, { blockType: "paragraph", attributes: "{}" }, recordingAnchor());
      commit(result.blocks, { id: result.blocks[0].id, at: "start" });
    };
    return () => {
      titleEnterRef.current = null;
    };
  }, [titleEnterRef, applyFocus, commit]);

  // Focus goes back where it was when a block's menu closes, unless something else took it.
  const menuMode = menu?.mode;
  const previousMode = useRef(menuMode);
  useEffect(() => {
    const was = previousMode.current;
    previousMode.current = menuMode;
    if (was !== "more" || menuMode) return;
    const back = focusBeforeMenu.current as HTMLElement | null;
    focusBeforeMenu.current = null;
    const active = document.activeElement;
    const free = !active || active === document.body || !!active.closest("[data-drag-handle]");
    if (free && back?.isConnected && typeof back.focus === "function") back.focus({ preventScroll: true });
  }, [menuMode]);

  const transformBlock = useCallback(
    (id: string, definition: BlockDefinition, way: "slash" | "shortcut", after = "", marker = "") => {
      const { doc: d } = latest.current;
      const block = d.blocksRef.current.find((b) => b.id === id);
      if (!block) return;
      const menuNow = latest.current.menu;
      const typedQuery = menuNow?.typed && menuNow.blockId === id ? menuNow.query : null;
      const kept = way === "shortcut" ? after.replace(/^[ \u00a0]+/, "") : keptTextForPicker(block.content, typedQuery);
      if (way === "shortcut" && kept) d.updateBlock(id, { content: `${marker} ${kept}` }, false, true);
      const next = convertBlock(block, definition, kept);
      // A new table takes the caret into its first cell, ready for typing.
      focusRequest.current = TEXT_BLOCK_TYPES.has(definition.type)
        ? { id, at: way === "shortcut" ? "start" : "end" }
        : definition.type === "table"
          ? { id, cell: "first" }
          : null;
      if (way === "slash" && definition.type === "equation") openEquationEditorOnDraw(id);
      d.updateBlock(id, { blockType: next.blockType, content: next.content, attributes: next.attributes }, true, true);
      setMenu(null);
    },
    [],
  );

  const duplicate = useCallback(
    (id: string) => {
      const result = duplicateBlock(latest.current.doc.blocksRef.current, id);
      if (result) commit(result.blocks, result.focus);
    },
    [commit],
  );

  const deleteSelected = useCallback(() => {
    const { doc: d, selection: sel, page: p } = latest.current;
    if (!sel) return;
    const ids = new Set(selectionRange(d.blocksRef.current, sel.anchor, sel.focus));
    const result = deleteBlocks(d.blocksRef.current, ids, p.id);
    setSelection(null);
    commit(result.blocks, result.focus);
  }, [commit, setSelection]);

  const textCallbacks = useMemo<BlockViewCallbacks>(
    () => ({
      onInput(id, text, forcedStep) {
        const { doc: d, derived: dv } = latest.current;
        const list = d.blocksRef.current;
        const block = list.find((b) => b.id === id);
        if (!block) return;
        const emptinessChanged = list.length === 1 && (block.content === "") !== (text === "");
        // A change of direction turns the block's row, which typing alone never redraws.
        const turned = blockDirection(block.blockType, block.content) !== blockDirection(block.blockType, text);
        const render = emptinessChanged || turned || (block.blockType === "heading" && dv.hasContents);
        d.updateBlock(id, { content: text }, render, forcedStep);
      },
      onEnter(id, split) {
        const result = enterAt(latest.current.doc.blocksRef.current, id, split, recordingAnchor());
        if (result) commit(result.blocks, result.focus);
      },
      onIndent(id, step) {
        const next = indentBlock(latest.current.doc.blocksRef.current, id, step);
        if (next) commit(next, { id, at: "end" });
      },
      onNavigate(id, direction, x) {
        const list = visibleList();
        const index = list.findIndex((b) => b.id === id);
        if (index < 0) return;
        for (let i = index + direction; i >= 0 && i < list.length; i += direction) {
          if (!TEXT_BLOCK_TYPES.has(list[i].blockType)) continue;
          applyFocus({ id: list[i].id, x, line: direction < 0 ? "last" : "first" });
          return;
        }
      },
      onBackspace(id) {
        const result = backspaceBlock(latest.current.doc.blocksRef.current, id);
        if (result) commit(result.blocks, result.focus);
      },
      onDeleteForward(id) {
        const result = deleteForward(latest.current.doc.blocksRef.current, id);
        if (!result) return null;
        commit(result.blocks);
        return result.merged;
      },
      onShortcut(id, type, attributes, after, marker) {
        const definition: BlockDefinition = { type, id: type, attributes };
        transformBlock(id, definition, "shortcut", after, marker);
      },
      onSlash(id, anchor, query) {
        setMenu((m) => {
          if (m && m.mode === "slash" && m.blockId === id && m.query === query) return m;
          setHighlighted(0);
          return { blockId: id, mode: "slash", query, anchor, typed: true };
        });
      },
      onMention(id, anchor, query) {
        setMenu((m) => {
          if (m && m.mode === "mention" && m.blockId === id && m.query === query) return m;
          setHighlighted(0);
          return { blockId: id, mode: "mention", query, anchor };
        });
      },
      onCloseMenu(id) {
        setMenu((m) => (m && m.mode !== "more" && m.blockId === id ? null : m));
      },
      onPasteText(id, text, split: CaretSplit | null, el) {
        if (!split) return false;
        const found = entriesForTextPaste(text);
        if (!found) return false;
        const result = pasteAtCaret(latest.current.doc.blocksRef.current, id, pastedEntries(found.entries, found.fromRecord), split);
        if (!result) return false;
        el.blur();
        commit(result.blocks, result.focus);
        return true;
      },
      onImages(id, files) {
        latest.current.onImages?.(id, files);
      },
      onSelect(id, how) {
        const list = visibleList();
        if (list.length === 0) return;
        if (how === "all") {
          setSelection({ anchor: list[0].id, focus: list[list.length - 1].id });
          return;
        }
        const index = list.findIndex((b) => b.id === id);
        if (how === "block" || index < 0) {
          setSelection({ anchor: id, focus: id });
          return;
        }
        const neighbour = list[Math.min(list.length - 1, Math.max(0, index + (how === "up" ? -1 : 1)))];
        setSelection({ anchor: id, focus: neighbour.id });
      },
      onFocusBlock() {
        if (latest.current.selection && !pointerSelect.current?.active) setSelection(null);
      },
      onAttributes(id, attributes) {
        latest.current.doc.updateBlock(id, { attributes }, true, true);
      },
      onDelete(id) {
        // As the block menu's Delete: the first block is emptied rather than removed.
        const { doc: d, page: p } = latest.current;
        const list = d.blocksRef.current;
        if (list.findIndex((b) => b.id === id) === 0) {
          const result = backspaceBlock(list, id);
          if (result) commit(result.blocks, result.focus);
        } else {
          commit(deleteBlocks(list, new Set([id]), p.id).blocks);
        }
      },
      onContent(id, content) {
        latest.current.doc.updateBlock(id, { content }, true, true);
      },
      onContentAndAttributes(id, content, attributes) {
        latest.current.doc.updateBlock(id, { content, attributes }, true, true);
      },
      onScrollToBlock(id) {
        rootRef.current
          ?.querySelector(`[data-block-id=${quoted(id)}]`)
          ?.scrollIntoView?.({ behavior: "smooth", block: "start" });
      },
      onOpenPage(workspaceId, pageId) {
        navigate({ workspaceId, pageId });
      },
    }),
    [applyFocus, commit, setSelection, transformBlock, visibleList],
  );

  const frameCallbacks = useMemo<BlockFrameCallbacks>(
    () => ({
      onInsert(id) {
        const result = insertAfter(latest.current.doc.blocksRef.current, id, latest.current.page.id, undefined, recordingAnchor());
        commit(result.blocks, result.focus);
      },
      onMore(id, anchor) {
        focusBeforeMenu.current = focusAtPress.current;
        setMenu({ blockId: id, mode: "more", query: "", anchor });
      },
      onDragStart(id, event) {
        const { doc: d, selection: sel, page: p } = latest.current;
        const list = d.blocksRef.current;
        const selected = sel ? selectionRange(list, sel.anchor, sel.focus) : [];
        const ids = selected.includes(id) ? selected : [id];
        if (!selected.includes(id)) setSelection(null);
        latest.current.dragged = ids;
        setDragged(ids);
        const entries = list.filter((b) => ids.includes(b.id)).map(toEntry);
        event.dataTransfer.setData(BLOCKS_MIME, JSON.stringify({ pageId: p.id, ids, entries }));
      },
      onDragEnd() {
        latest.current.dragged = null;
        setDragged(null);
        setDrop(null);
      },
      onDragOverBlock(id, position) {
        setDrop((d) => (d && d.id === id && d.position === position ? d : { id, position }));
      },
      onDragLeaveBlock(id) {
        setDrop((d) => (d && d.id === id ? null : d));
      },
      onDrop(id, position, text, files, blocksData) {
        const { doc: d, page: p, dragged: own } = latest.current;
        const list = d.blocksRef.current;
        const known = new Set(list.map((b) => b.id));
        const candidates = own && own.length ? own : text ? [text] : [];
        const moved = candidates.filter((x) => known.has(x));
        setDrop(null);
        latest.current.dragged = null;
        setDragged(null);
        if (moved.length === 0) {
          const payload = parseBlocksPayload(blocksData);
          if (payload && payload.pageId !== p.id && payload.entries.length > 0) {
            const target = known.has(id) ? id : null;
            const result = insertEntriesAt(list, payload.entries, target, position, p.id);
            commit(result.blocks);
            emitWindowEvent<BlocksMoved>(BLOCKS_MOVED_EVENT, { pageId: payload.pageId, ids: payload.ids });
            setSelection({ anchor: result.ids[0], focus: result.ids[result.ids.length - 1] });
          } else if (files.length > 0) {
            latest.current.onImages?.(id, files);
          }
          return;
        }
        const next = moveBlocksTo(list, new Set(moved), id, position);
        if (next) commit(next);
      },
    }),
    [commit, setSelection],
  );

  // Blocks dragged into the other pane of this window leave this page.
  useEffect(
    () =>
      onWindowEvent<BlocksMoved>(BLOCKS_MOVED_EVENT, (detail) => {
        const { doc: d, page: p } = latest.current;
        if (!detail || detail.pageId !== p.id || !Array.isArray(detail.ids)) return;
        const ids = new Set(detail.ids);
        const list = d.blocksRef.current;
        if (!list.some((b) => ids.has(b.id))) return;
        const result = deleteBlocks(list, ids, p.id);
        setSelection(null);
        commit(result.blocks);
      }),
    [commit, setSelection],
  );

  // Keys of a block selection and of the open pickers.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const { menu: m, selection: sel, pane: pn } = latest.current;
      if (!pn.isActive || event.defaultPrevented) return;
      if (m && m.mode !== "more") {
        const count = menuEntriesRef.current.length;
        if (event.key === "Escape") {
          event.preventDefault();
          setMenu(null);
        } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
          event.preventDefault();
          if (count > 0) setHighlighted((h) => (h + (event.key === "ArrowDown" ? 1 : -1) + count) % count);
        } else if (event.key === "Enter" && !event.shiftKey) {
          if (count === 0) return;
          event.preventDefault();
          event.stopPropagation();
          pickRef.current(highlightedRef.current >= count ? 0 : highlightedRef.current);
        }
        return;
      }
      const mod = event.ctrlKey || event.metaKey;
      if (mod && !event.shiftKey && !event.altKey && (event.key === "d" || event.key === "D")) {
        const target = event.target instanceof Element ? event.target : null;
        const frame = target?.closest("[data-block-id]");
        if (frame && rootRef.current?.contains(frame)) {
          event.preventDefault();
          duplicate(frame.getAttribute("data-block-id")!);
        }
        return;
      }
      if (!sel || insideField(event.target) || insideTable(event.target)) return;
      const list = visibleList();
      const move = (step: number) => {
        const index = list.findIndex((b) => b.id === sel.focus);
        const next = list[Math.min(list.length - 1, Math.max(0, index + step))];
        if (!next) return;
        setSelection(event.shiftKey ? { anchor: sel.anchor, focus: next.id } : { anchor: next.id, focus: next.id });
      };
      switch (event.key) {
        case "ArrowUp":
        case "ArrowDown":
          event.preventDefault();
          move(event.key === "ArrowUp" ? -1 : 1);
          break;
        case "Escape":
          event.preventDefault();
          setSelection(null);
          break;
        case "Enter":
          event.preventDefault();
          setSelection(null);
          applyFocus({ id: sel.focus, at: "end" });
          break;
        case "Backspace":
        case "Delete":
          event.preventDefault();
          deleteSelected();
          break;
        default:
          if (mod && (event.key === "a" || event.key === "A") && list.length) {
            event.preventDefault();
            setSelection({ anchor: list[0].id, focus: list[list.length - 1].id });
          }
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [applyFocus, deleteSelected, duplicate, setSelection, visibleList]);

  // Copy, cut and paste of a block selection.
  useEffect(() => {
    const selectedBlocks = () => {
      const { doc: d, selection: sel } = latest.current;
      if (!sel) return [];
      const ids = new Set(selectionRange(d.blocksRef.current, sel.anchor, sel.focus));
      return d.blocksRef.current.filter((b) => ids.has(b.id));
    };
    const applies = (event: Event) =>
      latest.current.pane.isActive &&
      latest.current.selection !== null &&
      !insideField(event.target) &&
      !insideTable(event.target);
    const onCopy = (event: ClipboardEvent, cut: boolean) => {
      if (!applies(event)) return;
      const chosen = selectedBlocks();
      if (chosen.length === 0) return;
      event.preventDefault();
      const record = copyRecordFor(chosen);
      event.clipboardData?.setData("text/plain", record.text);
      event.clipboardData?.setData("text/html", blocksToHtml(chosen));
      writeBlockClipboard(record);
      if (cut) deleteSelected();
    };
    const copy = (e: ClipboardEvent) => onCopy(e, false);
    const cut = (e: ClipboardEvent) => onCopy(e, true);
    const paste = (event: ClipboardEvent) => {
      if (!applies(event)) return;
      event.preventDefault();
      const found = entriesForSelectionPaste(event.clipboardData?.getData("text/plain") ?? "");
      const { doc: d, selection: sel, page: p } = latest.current;
      if (!found || !sel) return;
      const ids = new Set(selectionRange(d.blocksRef.current, sel.anchor, sel.focus));
      const result = replaceBlocks(d.blocksRef.current, ids, pastedEntries(found.entries, found.fromRecord), p.id);
      commit(result.blocks);
      if (result.ids.length) setSelection({ anchor: result.ids[0], focus: result.ids[result.ids.length - 1] });
    };
    document.addEventListener("copy", copy);
    document.addEventListener("cut", cut);
    document.addEventListener("paste", paste);
    return () => {
      document.removeEventListener("copy", copy);
      document.removeEventListener("cut", cut);
      document.removeEventListener("paste", paste);
    };
  }, [commit, deleteSelected, setSelection]);

  // A press clears the selection (except on a handle) and may start a pointer selection.
  useEffect(() => {
    const onDown = (event: PointerEvent) => {
      focusAtPress.current = document.activeElement;
      const target = event.target instanceof Element ? event.target : null;
      if (target?.closest("[data-drag-handle]")) return;
      if (latest.current.menu && !target?.closest("[data-editor-menu]")) setMenu(null);
      if (latest.current.selection && !target?.closest("[data-editor-menu]")) setSelection(null);
      const text = target?.closest("[data-block-text]");
      pointerSelect.current =
        event.button === 0 && text && rootRef.current?.contains(text) && latest.current.editable
          ? { startId: text.getAttribute("data-block-text")!, active: false }
          : null;
    };
    const onMove = (event: PointerEvent) => {
      const tracking = pointerSelect.current;
      if (!tracking || !rootRef.current || (event.buttons & 1) === 0) return;
      let under: string | null = null;
      for (const frame of Array.from(rootRef.current.querySelectorAll<HTMLElement>("[data-block-id]"))) {
        if (frame.getBoundingClientRect().top <= event.clientY) under = frame.getAttribute("data-block-id");
      }
      if (!under || (under === tracking.startId && !tracking.active)) return;
      const sel = latest.current.selection;
      if (sel && sel.anchor === tracking.startId && sel.focus === under) return;
      tracking.active = true;
      setSelection({ anchor: tracking.startId, focus: under });
    };
    const onUp = () => {
      pointerSelect.current = null;
    };
    window.addEventListener("pointerdown", onDown, true);
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    return () => {
      window.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
    };
  }, [setSelection]);

  // The page picker reads the workspace's pages once it opens.
  useEffect(() => {
    if (menu?.mode !== "mention" || pages || workspacePages) return;
    let live = true;
    listPages(page.workspaceId)
      .then((list) => {
        if (live)
          setWorkspacePages(
            list.filter((p) => p.pageType !== "folder").map((p) => ({ id: p.id, title: p.title, workspaceId: p.workspaceId })),
          );
      })
      .catch((error) => latest.current.onReport?.("editor:menu.mention", error));
    return () => {
      live = false;
    };
  }, [menu?.mode, pages, workspacePages, page.workspaceId]);

  const slashEntries = useMemo(
    () => (menu?.mode === "slash" ? filterBlockDefinitions(menu.query, (k) => t(k)) : []),
    [menu, t],
  );
  const mentionEntries = useMemo(
    () =>
      menu?.mode === "mention"
        ? filterMentionPages(pages ?? workspacePages ?? [], menu.query, page.id, t("editor:menu.untitled"))
        : [],
    [menu, pages, workspacePages, page.id, t],
  );
  const menuEntriesRef = useRef<unknown[]>([]);
  menuEntriesRef.current = menu?.mode === "slash" ? slashEntries : mentionEntries;
  const highlightedRef = useRef(highlighted);
  highlightedRef.current = highlighted;

  const pickMention = useCallback((target: PickablePage) => {
    const m = latest.current.menu;
    if (!m) return;
    focusRequest.current = null;
    latest.current.doc.updateBlock(
      m.blockId,
      {
        blockType: "mention",
        content: target.title,
        attributes: patchAttributes("{}", { pageId: target.id, workspaceId: target.workspaceId }),
      },
      true,
      true,
    );
    setMenu(null);
  }, []);

  const pickRef = useRef<(index: number) => void>(() => {});
  pickRef.current = (index: number) => {
    const m = latest.current.menu;
    if (!m) return;
    if (m.mode === "slash" && slashEntries[index]) transformBlock(m.blockId, slashEntries[index], "slash");
    if (m.mode === "mention" && mentionEntries[index]) pickMention(mentionEntries[index]);
  };

  const actionsFor = (id: string): BlockAction[] => {
    const list = doc.blocksRef.current;
    const block = list.find((b) => b.id === id);
    if (!block) return [];
    const index = list.indexOf(block);
    const attributes = readAttributes(block.attributes);
    const done = (run: () => void) => () => {
      setMenu(null);
      run();
    };
    const actions: BlockAction[] = [
      {
        id: "turn-into",
        label: `${t("editor:blockActions.turnInto")} ›`,
        run: () => {
          const frame = rootRef.current?.querySelector(`[data-block-id=${quoted(id)}]`);
          const rect = frame?.getBoundingClientRect();
          setHighlighted(0);
          setMenu({ blockId: id, mode: "slash", query: "", anchor: rect ? { left: rect.left, top: rect.top, bottom: rect.bottom } : menu!.anchor });
        },
      },
      { id: "duplicate", label: t("editor:blockActions.duplicate"), hint: "Ctrl+D", run: done(() => duplicate(id)) },
      {
        id: "copy-link",
        label: t("editor:blockActions.copyLink"),
        run: done(() => {
          const link = `${window.location.origin}${window.location.pathname}${formatRoute({ workspaceId: page.workspaceId, pageId: page.id })}#${id}`;
          Promise.resolve()
            .then(() => navigator.clipboard.writeText(link))
            .catch((error) => onReport?.("editor:frame.errors.copyLink", error));
        }),
      },
    ];
    if (block.blockType === "heading") {
      const excluded = attributes.tocExclude === true;
      actions.push({
        id: "toggle-contents",
        label: t(excluded ? "editor:blockActions.includeContents" : "editor:blockActions.excludeContents"),
        run: done(() => doc.updateBlock(id, { attributes: patchAttributes(block.attributes, { tocExclude: excluded ? undefined : true }) }, true, true)),
      });
      if (numbering !== "none") {
        actions.push({
          id: "toggle-numbering",
          label: t(isHeadingNumbered(attributes) ? "editor:blockActions.removeNumbering" : "editor:blockActions.numberHeading"),
          run: done(() => doc.updateBlock(id, { attributes: flipHeadingNumbering(block.attributes) }, true, true)),
        });
      }
    }
    actions.push(
      {
        id: "move-up",
        label: t("editor:blockActions.moveUp"),
        run: done(() => {
          const next = moveBlock(doc.blocksRef.current, id, -1);
          if (next) commit(next);
        }),
      },
      {
        id: "move-down",
        label: t("editor:blockActions.moveDown"),
        run: done(() => {
          const next = moveBlock(doc.blocksRef.current, id, 1);
          if (next) commit(next);
        }),
      },
      {
        id: "delete",
        label: t("editor:blockActions.delete"),
        hint: "Del",
        run: done(() => {
          if (index === 0) {
            const result = backspaceBlock(doc.blocksRef.current, id);
            if (result) commit(result.blocks, result.focus);
          } else {
            const result = deleteBlocks(doc.blocksRef.current, new Set([id]), page.id);
            commit(result.blocks);
          }
        }),
      },
    );
    return actions;
  };

  const selectedIds = useMemo(
    () => new Set(selection ? selectionRange(blocks, selection.anchor, selection.focus) : []),
    [blocks, selection],
  );
  const draggedIds = useMemo(() => new Set(dragged ?? []), [dragged]);
  const onlyEmptyParagraph =
    editable && blocks.length === 1 && blocks[0].blockType === "paragraph" && blocks[0].content === "";

  const onFormatted = useCallback((blockEl: HTMLElement) => {
    const id = blockEl.getAttribute("data-block-text");
    if (id) latest.current.doc.updateBlock(id, { content: serializeInlineMarkdown(blockEl) });
  }, []);

  return (
    <div
      ref={rootRef}
      tabIndex={-1}
      data-block-editor=""
      className={cn("relative outline-none", editable && "-ml-14 pl-14")}
    >
      {chunksOf(blocks.filter((b) => !derived.hidden.has(b.id))).map((chunk, index) => (
        // Positional keys: an insertion moves one block per later chunk, not whole chunks.
        <div key={index} data-block-chunk="">
          {chunk.map((block) => {
            const attributes = block.blockType === "heading" ? readAttributes(block.attributes) : null;
            const listed = attributes !== null && derived.hasContents && block.content.trim() !== "";
            return (
              <BlockItem
                key={block.id}
                block={block}
                spacing={blockSpacing?.get(block.id)}
                editable={editable}
                historyRevision={doc.historyRevision}
                collections={collections}
                dragged={draggedIds.has(block.id)}
                selected={selectedIds.has(block.id)}
                dropPosition={drop?.id === block.id ? drop.position : null}
                listIndex={derived.listIndexes.get(block.id)}
                numberLabel={derived.numbers.get(block.id)}
                contents={block.blockType === "toc" ? derived.contents : undefined}
                contentsState={listed ? (attributes!.tocExclude === true ? "hidden" : "listed") : undefined}
                frameCallbacks={frameCallbacks}
                callbacks={textCallbacks}
              />
            );
          })}
        </div>
      ))}
      {onlyEmptyParagraph && (
        <p data-export-ignore="" className="mt-2 text-sm text-muted-foreground">
          {t("editor:frame.emptyGuide")}
        </p>
      )}
      {editable && (
        <button
          type="button"
          data-export-ignore=""
          data-add-block=""
          className="mt-2 w-full rounded-md py-1.5 text-left text-sm text-muted-foreground opacity-60 hover:bg-accent hover:opacity-100"
          onClick={() => {
            const list = doc.blocksRef.current;
            const result = insertAfter(list, list.length ? list[list.length - 1].id : null, page.id, undefined, recordingAnchor());
            commit(result.blocks, result.focus);
          }}
        >
          + {t("editor:frame.addBlock")}
        </button>
      )}
      {editable && <FormatToolbar root={rootRef} onFormatted={onFormatted} />}
      {editable && <InlineFormulaHost />}
      {menu?.mode === "slash" && (
        <BlockPicker
          anchor={menu.anchor}
          query={menu.query}
          definitions={slashEntries}
          highlighted={highlighted}
          onHighlight={setHighlighted}
          onPick={(definition) => transformBlock(menu.blockId, definition, "slash")}
        />
      )}
      {menu?.mode === "mention" && (
        <MentionPicker
          anchor={menu.anchor}
          pages={mentionEntries}
          highlighted={highlighted}
          onHighlight={setHighlighted}
          onPick={pickMention}
        />
      )}
      {menu?.mode === "more" && (
        <BlockActionsMenu
          anchor={{ left: menu.anchor.left, top: menu.anchor.top, bottom: menu.anchor.bottom }}
          actions={actionsFor(menu.blockId)}
          onClose={closeMenu}
        />
      )}
    </div>
  );
}

// The document's operations never change, so a new save status alone does
// not redraw the blocks; every other prop redraws them when it changes.
export const BlockEditor = memo(
  BlockEditorView,
  sameProps<BlockEditorProps>({
    page: (a, b) => a.id === b.id && a.workspaceId === b.workspaceId && a.headingNumbering === b.headingNumbering,
    document: (a, b) => a.blocks === b.blocks && a.historyRevision === b.historyRevision,
  }),
);
