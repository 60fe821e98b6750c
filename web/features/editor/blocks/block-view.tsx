"use client";
// How each block type is drawn. Text blocks hold one editable element,
// equations and tables their own editors, pictures and recordings their own
// views; unknown types are shown from their stored fields and left unchanged.
import {
  AtSignIcon,
  ChevronDownIcon,
  BookmarkIcon,
  ChevronRightIcon,
  CodeIcon,
  Columns2Icon,
  DatabaseIcon,
  ExternalLinkIcon,
  EyeIcon,
  EyeOffIcon,
  GlobeIcon,
  Heading1Icon,
  Heading2Icon,
  Heading3Icon,
  Heading4Icon,
  ImageIcon,
  ListIcon,
  ListOrderedIcon,
  ListTodoIcon,
  MessageSquareWarningIcon,
  MicIcon,
  MinusIcon,
  PilcrowIcon,
  QuoteIcon,
  ScissorsLineDashedIcon,
  SigmaIcon,
  TableIcon,
  TableOfContentsIcon,
  type LucideIcon,
} from "lucide-react";
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { AudioBlockView } from "@/features/audio/audio-block";
import type { Transcript } from "@/features/audio/transcriptions";
import { CollectionPanel } from "@/features/collections/collection-panel";
import { cn } from "@/lib/utils";
import { externalLinkUrl } from "../markdown/inline";
import { ImageBlockView } from "../images/image-block";
import { EquationBlockView } from "../math/equation-block";
import { readEquationSize, type EquationSize } from "../math/math-svg";
import { TableBlockEditor, type TableChange } from "../table/table-editor";
import { blockDirection } from "./direction";
import { EditableText, type TextBlockCallbacks } from "./editable-text";
import type { ContentBlock } from "./editor-document";
import type { ContentsEntry } from "./numbering";
import {
  calloutIcon,
  COLUMN_SEPARATOR,
  DEFAULT_CALLOUT_ICON,
  blockIndent,
  headingLevel,
  isUrlSet,
  patchAttributes,
  readAttributes,
  splitColumns,
  TEXT_BLOCK_TYPES,
} from "./registry";

export const blockIcons: Record<string, LucideIcon> = {
  text: PilcrowIcon,
  heading1: Heading1Icon,
  heading2: Heading2Icon,
  heading3: Heading3Icon,
  heading4: Heading4Icon,
  bulletedList: ListIcon,
  numberedList: ListOrderedIcon,
  todo: ListTodoIcon,
  toggle: ChevronRightIcon,
  quote: QuoteIcon,
  callout: MessageSquareWarningIcon,
  code: CodeIcon,
  equation: SigmaIcon,
  divider: MinusIcon,
  pageBreak: ScissorsLineDashedIcon,
  toc: TableOfContentsIcon,
  table: TableIcon,
  columns: Columns2Icon,
  bookmark: BookmarkIcon,
  embed: GlobeIcon,
  image: ImageIcon,
  mention: AtSignIcon,
  database: DatabaseIcon,
};

export type Collection = { id: string; name: string };

export type BlockViewCallbacks = TextBlockCallbacks & {
  /** Replaces the attributes (a separate undo step, rendered). */
  onAttributes(id: string, attributes: string): void;
  /** Replaces the content of a block edited outside an editable text (columns, equations). */
  onContent(id: string, content: string): void;
  /** Replaces content and attributes together, as one undo step (tables, equations). */
  onContentAndAttributes(id: string, content: string, attributes: string): void;
  onScrollToBlock(id: string): void;
  onOpenPage(workspaceId: string, pageId: string): void;
  /** Removes the block (as one undo step). */
  onDelete?(id: string): void;
};

export type BlockViewProps = {
  block: ContentBlock;
  editable: boolean;
  historyRevision: number;
  collections?: Collection[];
  listIndex?: number;
  numberLabel?: string;
  contents?: ContentsEntry[];
  contentsState?: "listed" | "hidden";
  callbacks: BlockViewCallbacks;
};

const BULLETS = ["•", "◦", "▪"];

function textStyle(block: ContentBlock, level: number): string {
  switch (block.blockType) {
    case "heading":
      if (level <= 1) return "text-3xl font-bold leading-tight";
      if (level === 2) return "text-2xl font-semibold leading-tight";
      if (level === 3) return "text-xl font-semibold leading-snug";
      return "text-lg font-semibold leading-snug";
    case "quote":
      return "border-s-[3px] border-border ps-4 text-[16px] leading-[1.65]";
    case "code":
      return "rounded bg-muted px-3 py-2 font-mono text-sm whitespace-pre-wrap";
    default:
      return "text-[16px] leading-[1.65]";
  }
}

function placeholderKey(type: string): string {
  if (type === "heading" || type === "code" || type === "toggle") return `editor:block.placeholder.${type}`;
  return "editor:block.placeholder.other";
}

export const BlockView = memo(function BlockView(props: BlockViewProps) {
  const { block } = props;
  if (TEXT_BLOCK_TYPES.has(block.blockType)) return <TextRow {...props} />;
  switch (block.blockType) {
    case "divider":
      return <hr className="my-3 border-border" />;
    case "page_break":
      return <PageBreak />;
    case "toc":
      return <Contents {...props} />;
    case "columns":
      return <ColumnsBlock {...props} />;
    case "bookmark":
    case "embed":
      return <LinkCard {...props} />;
    case "mention":
      return <MentionBlock {...props} />;
    case "database":
      return <DatabaseBlock {...props} />;
    case "equation":
      return <EquationBlock {...props} />;
    case "table":
      return <TableBlock {...props} />;
    case "image":
      return <ImageBlock {...props} />;
    case "audio":
      return <AudioBlock {...props} />;
    default:
      return <StoredBlock block={block} />;
  }
});

function TextRow({ block, editable, historyRevision, listIndex, numberLabel, contentsState, callbacks }: BlockViewProps) {
  const { t } = useTranslation();
  const attributes = readAttributes(block.attributes);
  const type = block.blockType;
  const level = headingLevel(attributes);
  const indent = type === "callout" ? 0 : blockIndent(block);
  const patch = (changes: Record<string, unknown>) =>
    callbacks.onAttributes(block.id, JSON.stringify({ ...attributes, ...changes }));
  const collapsed = attributes.collapsed === true;
  // Right-to-left text turns the whole row: marker, indent and alignment.
  const rtl = blockDirection(type, block.content) === "rtl";
  return (
    <div
      dir={rtl ? "rtl" : undefined}
      className={cn(
        "flex items-start gap-2",
        type === "callout" && "rounded-lg border border-border bg-muted/40 px-3 py-2",
        type === "heading" && "mt-2",
      )}
      style={indent ? { paddingInlineStart: indent * 24 } : undefined}
    >
      {type === "callout" && (
        <CalloutIconPicker
          icon={calloutIcon(attributes)}
          editable={editable}
          onPick={(icon) => patch({ icon })}
        />
      )}
      {type === "heading" && numberLabel && (
        <span data-heading-number="" className={cn("shrink-0 text-muted-foreground", textStyle(block, level))}>
          {numberLabel}
        </span>
      )}
      {type === "todo" && (
        <input
          type="checkbox"
          className="mt-[0.45em] size-4 shrink-0 accent-primary"
          checked={attributes.checked === true}
          disabled={!editable}
          onChange={(e) => patch({ checked: e.target.checked })}
        />
      )}
      {type === "list_item" && (
        <span data-list-marker="" className="w-5 shrink-0 select-none text-end leading-[1.65]" aria-hidden>
          {attributes.ordered === true ? `${listIndex ?? 1}.` : BULLETS[indent % 3]}
        </span>
      )}
      {type === "toggle" && (
        <button
          type="button"
          data-export-ignore=""
          title={t(collapsed ? "editor:block.expand" : "editor:block.collapse")}
          aria-label={t(collapsed ? "editor:block.expand" : "editor:block.collapse")}
          className="mt-[0.3em] shrink-0 rounded p-0.5 hover:bg-accent"
          onClick={() => patch({ collapsed: !collapsed })}
        >
          <ChevronDownIcon className={cn("size-4 transition-transform", collapsed && "-rotate-90")} />
        </button>
      )}
      <EditableText
        block={block}
        rich={type !== "code"}
        editable={editable}
        historyRevision={historyRevision}
        placeholder={t(placeholderKey(type))}
        className={cn(
          textStyle(block, level),
          type === "todo" && attributes.checked === true && "text-muted-foreground line-through",
        )}
        callbacks={callbacks}
      />
      {type === "heading" && contentsState && (
        <button
          type="button"
          data-export-ignore=""
          title={t(contentsState === "listed" ? "editor:block.contents.listed" : "editor:block.contents.hidden")}
          aria-label={t(contentsState === "listed" ? "editor:block.contents.listed" : "editor:block.contents.hidden")}
          className={cn(
            "mt-1 shrink-0 rounded p-1 text-muted-foreground hover:bg-accent focus-visible:opacity-100",
            contentsState === "listed" ? "opacity-0 group-hover/block:opacity-100" : "opacity-100",
          )}
          onClick={() => patch({ tocExclude: contentsState === "listed" ? true : undefined })}
        >
          {contentsState === "listed" ? <EyeIcon className="size-4" /> : <EyeOffIcon className="size-4" />}
        </button>
      )}
    </div>
  );
}

const CALLOUT_GROUPS: [string, string[]][] = [
  ["notes", ["💡", "ℹ️", "📌", "📝", "💬", "📎", "🔖", "🗒️"]],
  ["warnings", ["⚠️", "❗", "❓", "🚫", "⛔", "🔥", "🚨", "🔒"]],
  ["status", ["✅", "❌", "⏳", "⏰", "🗓️", "🎯", "🚀", "🎉"]],
  ["study", ["🧠", "📚", "🔍", "🧪", "🔬", "📐", "🧮", "📊", "🛠️", "🌱", "⭐", "❤️"]],
];

export function CalloutIconPicker({
  icon,
  editable,
  onPick,
}: {
  icon: string;
  editable: boolean;
  onPick: (icon: string) => void;
}) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const close = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", close, true);
    return () => document.removeEventListener("pointerdown", close, true);
  }, [open]);
  if (!icon && !editable) return null;
  const pick = (next: string) => {
    onPick(next);
    setOpen(false);
  };
  return (
    <div ref={box} className="relative shrink-0">
      <button
        type="button"
        title={t("editor:callout.changeIcon")}
        aria-label={t("editor:callout.changeIcon")}
        disabled={!editable}
        className="flex size-7 items-center justify-center rounded text-[18px] hover:bg-accent"
        onClick={() => setOpen((o) => !o)}
      >
        {icon || (
          <span data-export-ignore="" className="text-muted-foreground opacity-0 hover:opacity-60">
            +
          </span>
        )}
      </button>
      {open && (
        <div
          data-export-ignore=""
          className="absolute left-0 top-8 z-30 w-72 rounded-lg border border-border bg-popover p-2 text-popover-foreground shadow-lg"
        >
          {CALLOUT_GROUPS.map(([group, icons]) => (
            <div key={group} className="mb-2">
              <div className="mb-1 text-xs font-medium text-muted-foreground">{t(`editor:callout.groups.${group}`)}</div>
              <div className="flex flex-wrap gap-1">
                {icons.map((choice) => (
                  <button
                    key={choice}
                    type="button"
                    className={cn("size-8 rounded text-[18px] hover:bg-accent", choice === icon && "bg-accent")}
                    onClick={() => pick(choice)}
                  >
                    {choice}
                  </button>
                ))}
              </div>
            </div>
          ))}
          <div className="flex gap-2 border-t border-border pt-2 text-sm">
            <button type="button" className="rounded px-2 py-1 hover:bg-accent" onClick={() => pick(DEFAULT_CALLOUT_ICON)}>
              {t("editor:callout.default")}
            </button>
            <button type="button" className="rounded px-2 py-1 hover:bg-accent" onClick={() => pick("")}>
              {t("editor:callout.none")}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

function PageBreak() {
  const { t } = useTranslation();
  return (
    <div data-page-break="" className="my-3 break-after-page">
      <div data-export-ignore="" className="flex items-center gap-3 text-xs text-muted-foreground">
        <span className="flex-1 border-t border-dashed border-border" />
        {t("editor:block.pageBreak")}
        <span className="flex-1 border-t border-dashed border-border" />
      </div>
    </div>
  );
}

function Contents({ contents, callbacks }: BlockViewProps) {
  const { t } = useTranslation();
  const entries = contents ?? [];
  return (
    <nav aria-label={t("editor:block.contents.label")} className="my-2 rounded-lg border border-border px-3 py-2">
      {entries.length === 0 ? (
        <p data-export-ignore="" className="text-sm text-muted-foreground">
          {t("editor:block.contents.empty")}
        </p>
      ) : (
        <ul>
          {entries.map((entry) => (
            <li key={entry.id}>
              <button
                type="button"
                className={cn("w-full rounded px-1 text-left hover:bg-accent", entry.depth === 0 ? "text-base" : "text-sm")}
                style={{ paddingLeft: 4 + entry.depth * 20 }}
                onClick={() => callbacks.onScrollToBlock(entry.id)}
              >
                {entry.numberLabel && <span className="mr-1.5 text-muted-foreground">{entry.numberLabel}</span>}
                {entry.text}
              </button>
            </li>
          ))}
        </ul>
      )}
    </nav>
  );
}

function ColumnsBlock({ block, editable, callbacks }: BlockViewProps) {
  const { t } = useTranslation();
  const [left, right] = splitColumns(block.content);
  const leftRef = useRef<HTMLTextAreaElement>(null);
  const rightRef = useRef<HTMLTextAreaElement>(null);
  const save = () => {
    const next = `${leftRef.current?.value ?? left}${COLUMN_SEPARATOR}${rightRef.current?.value ?? right}`;
    if (next !== block.content) callbacks.onContent(block.id, next);
  };
  return (
    <div className="grid grid-cols-2 gap-3">
      {[
        [leftRef, left, "editor:block.leftColumn"],
        [rightRef, right, "editor:block.rightColumn"],
      ].map(([ref, text, label], i) => (
        <textarea
          key={`${i}:${text as string}`}
          ref={ref as React.RefObject<HTMLTextAreaElement>}
          aria-label={t(label as string)}
          defaultValue={text as string}
          readOnly={!editable}
          onBlur={save}
          className="min-h-20 resize-y rounded border border-border bg-transparent p-2 text-[16px] leading-[1.65] outline-none focus:ring-1 focus:ring-ring"
        />
      ))}
    </div>
  );
}

function LinkCard({ block, editable, callbacks }: BlockViewProps) {
  const { t } = useTranslation();
  const attributes = readAttributes(block.attributes);
  const url = attributes.url;
  const [draft, setDraft] = useState(typeof url === "string" && url ? url : "https://");
  const write = (value: string) => {
    if (value !== url) callbacks.onAttributes(block.id, JSON.stringify({ ...attributes, url: value }));
  };
  if (!isUrlSet(url)) {
    return (
      <input
        type="url"
        className="w-full rounded border border-border bg-transparent px-3 py-2 text-sm outline-none focus:ring-1 focus:ring-ring"
        placeholder={t(block.blockType === "embed" ? "editor:block.embedUrl" : "editor:block.bookmarkUrl")}
        value={draft}
        readOnly={!editable}
        onChange={(e) => setDraft(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            write(draft.trim());
          }
        }}
        onBlur={() => write(draft.trim())}
      />
    );
  }
  const href = externalLinkUrl(url);
  const body = (
    <>
      <ExternalLinkIcon className="mt-0.5 size-4 shrink-0 text-muted-foreground" />
      <span className="min-w-0 flex-1">
        <span className="block truncate font-medium">{block.content || url}</span>
        <span className="block truncate text-xs text-muted-foreground">{url}</span>
      </span>
    </>
  );
  return (
    <div className="group/card relative">
      {href ? (
        <a href={href} target="_blank" rel="noreferrer" className="flex items-start gap-2 rounded-lg border border-border px-3 py-2 hover:bg-accent/50">
          {body}
        </a>
      ) : (
        <div className="flex items-start gap-2 rounded-lg border border-border px-3 py-2">{body}</div>
      )}
      {editable && (
        <button
          type="button"
          data-export-ignore=""
          className="absolute right-2 top-2 rounded bg-background px-2 py-0.5 text-xs opacity-0 shadow group-hover/card:opacity-100 focus-visible:opacity-100"
          onClick={() => {
            setDraft("https://");
            callbacks.onAttributes(block.id, JSON.stringify({ ...attributes, url: "" }));
          }}
        >
          {t("editor:block.editUrl")}
        </button>
      )}
    </div>
  );
}

function MentionBlock({ block, callbacks }: BlockViewProps) {
  const attributes = readAttributes(block.attributes);
  const pageId = typeof attributes.pageId === "string" ? attributes.pageId : "";
  const workspaceId = typeof attributes.workspaceId === "string" ? attributes.workspaceId : "";
  return (
    <button
      type="button"
      data-mention-page={pageId}
      className="rounded bg-accent px-1.5 text-accent-foreground hover:underline"
      onClick={() => {
        if (pageId && workspaceId) callbacks.onOpenPage(workspaceId, pageId);
      }}
    >
      @{block.content}
    </button>
  );
}

function DatabaseBlock({ block, editable, collections, callbacks }: BlockViewProps) {
  const { t } = useTranslation();
  const attributes = readAttributes(block.attributes);
  const id = typeof attributes.collectionId === "string" ? attributes.collectionId : "";
  if (id) {
    return (
      <div data-collection-id={id}>
        <CollectionPanel collectionId={id} />
      </div>
    );
  }
  return (
    <select
      data-export-ignore=""
      disabled={!editable}
      value=""
      className="rounded border border-border bg-background px-2 py-1 text-sm"
      onChange={(e) => callbacks.onAttributes(block.id, JSON.stringify({ collectionId: e.target.value }))}
    >
      <option value="" disabled>
        {t("editor:block.selectDatabase")}
      </option>
      {[...(collections ?? [])]
        .sort((a, b) => a.name.localeCompare(b.name))
        .map((c) => (
          <option key={c.id} value={c.id}>
            {c.name}
          </option>
        ))}
    </select>
  );
}

// Equation blocks made from the block picker open their editor once drawn.
const equationOpenings = new Set<string>();

export function openEquationEditorOnDraw(id: string): void {
  equationOpenings.add(id);
}

function EquationBlock({ block, editable, callbacks }: BlockViewProps) {
  const size = readEquationSize(readAttributes(block.attributes).size);
  const [openAtStart] = useState(() => equationOpenings.delete(block.id));
  const latest = useRef({ block, callbacks });
  latest.current = { block, callbacks };
  // One save may change both the source and the size: one undo step for both.
  const pending = useRef<{ content?: string; size?: EquationSize } | null>(null);
  const queue = (patch: { content?: string; size?: EquationSize }) => {
    const first = pending.current === null;
    pending.current = { ...pending.current, ...patch };
    if (!first) return;
    queueMicrotask(() => {
      const change = pending.current!;
      pending.current = null;
      const { block: b, callbacks: c } = latest.current;
      const attributes = change.size === undefined ? b.attributes : patchAttributes(b.attributes, { size: change.size });
      if (change.content !== undefined && change.size !== undefined) c.onContentAndAttributes(b.id, change.content, attributes);
      else if (change.content !== undefined) c.onContent(b.id, change.content);
      else c.onAttributes(b.id, attributes);
    });
  };
  return (
    <EquationBlockView
      source={block.content}
      size={size}
      editable={editable}
      openAtStart={openAtStart}
      onChange={(content) => queue({ content })}
      onSize={(next) => queue({ size: next })}
    />
  );
}

function TableBlock({ block, editable, historyRevision, callbacks }: BlockViewProps) {
  const attributes = useMemo(() => readAttributes(block.attributes), [block.attributes]);
  const id = block.id;
  const onChange = useCallback(
    (change: TableChange) => {
      if (change.kind === "typing") callbacks.onInput(id, change.content, change.forcedStep);
      else callbacks.onContentAndAttributes(id, change.content, change.attributes);
    },
    [id, callbacks],
  );
  return (
    <TableBlockEditor
      content={block.content}
      attributes={attributes}
      editable={editable}
      historyRevision={historyRevision}
      onChange={onChange}
    />
  );
}

const STORED_ICONS: Record<string, LucideIcon> = {
  image: ImageIcon,
  audio: MicIcon,
};

function AudioBlock({ block, editable, callbacks }: BlockViewProps) {
  const attributes = readAttributes(block.attributes);
  const url = typeof attributes.url === "string" ? attributes.url : "";
  const durationMs = typeof attributes.durationMs === "number" && Number.isFinite(attributes.durationMs) ? attributes.durationMs : 0;
  const recordedAt = typeof attributes.recordedAt === "number" && Number.isFinite(attributes.recordedAt) ? attributes.recordedAt : null;
  const transcription = attributes.transcription;
  const transcript = transcription && typeof transcription === "object" ? (transcription as Transcript) : null;
  return (
    <AudioBlockView
      pageId={block.pageId}
      blockId={block.id}
      transcript={transcript}
      url={url}
      durationMs={durationMs}
      recordedAt={recordedAt}
      editable={editable}
      onDelete={() => callbacks.onDelete?.(block.id)}
    />
  );
}

/** Types drawn by their own views: shown from the stored fields, never changed here. */
function ImageBlock({ block, editable, callbacks }: BlockViewProps) {
  const attributes = readAttributes(block.attributes);
  const url = typeof attributes.url === "string" ? attributes.url : "";
  const background = typeof attributes.background === "string" ? attributes.background : null;
  return (
    <ImageBlockView
      pageId={block.pageId}
      url={url}
      alt={block.content}
      background={background}
      editable={editable}
      onUrl={(next) => callbacks.onAttributes(block.id, JSON.stringify({ ...attributes, url: next }))}
      onBackground={(colour) => {
        const { background: _dropped, ...rest } = attributes;
        callbacks.onAttributes(block.id, JSON.stringify(colour ? { ...rest, background: colour } : rest));
      }}
      onImages={(sources) => callbacks.onImages?.(block.id, sources)}
    />
  );
}

function StoredBlock({ block }: { block: ContentBlock }) {
  const { t } = useTranslation();
  const type = STORED_ICONS[block.blockType] ? block.blockType : "unknown";
  const Icon = STORED_ICONS[type] ?? PilcrowIcon;
  const attributes = readAttributes(block.attributes);
  const detail =
    block.blockType === "image" || block.blockType === "audio"
      ? [block.content, typeof attributes.url === "string" ? attributes.url : ""].filter(Boolean).join(" · ")
      : block.content;
  return (
    <div data-stored-block={block.blockType} className="flex items-start gap-2 rounded-lg border border-dashed border-border px-3 py-2 text-sm">
      <Icon className="mt-0.5 size-4 shrink-0 text-muted-foreground" />
      <span className="text-muted-foreground">{t(`editor:block.stored.${type}`)}</span>
      {detail && (
        <span className={cn("min-w-0 flex-1 whitespace-pre-wrap break-words", block.blockType !== "image" && "font-mono")}>{detail}</span>
      )}
    </div>
  );
}
