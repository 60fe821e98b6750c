"use client";

// A task's subtasks as an outline typed before anything is saved: lines
// nested with Tab, moved with Alt+arrows or by dragging, ticked, and added
// from a bottom input that also takes a pasted list.
import { GripVerticalIcon, PlusIcon, XIcon } from "lucide-react";
import { type ClipboardEvent, type DragEvent, type KeyboardEvent, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/controls";
import { Input } from "@/components/ui/input";
import { cn } from "@/lib/utils";
import {
  type DropZone,
  dropAccepted,
  dropped,
  dropZoneOf,
  indented,
  insertedAfter,
  moveSubtree,
  newLine,
  outdented,
  pastedTitles,
  type SubtaskLine,
  subtreeEnd,
  withoutSubtree,
} from "./subtasks";

export const SUBTASK_DRAG_TYPE = "application/x-quorvane-subtask";

export type SubtasksFieldProps = {
  limit: number;
  lines: readonly SubtaskLine[];
  onChange: (lines: SubtaskLine[]) => void;
  text: string;
  onTextChange: (text: string) => void;
  disabled?: boolean;
};

export function SubtasksField({ limit, lines, onChange, text, onTextChange, disabled }: SubtasksFieldProps) {
  const { t } = useTranslation("study");
  const [focusKey, setFocusKey] = useState<string | null>(null);
  const [dragKey, setDragKey] = useState<string | null>(null);
  const [over, setOver] = useState<{ key: string; zone: DropZone } | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const bottom = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (focusKey === null) return;
    const row = [...(root.current?.querySelectorAll<HTMLElement>("[data-subtask-line]") ?? [])].find((el) => el.dataset.subtaskLine === focusKey);
    const field = row?.querySelector<HTMLInputElement>("[data-subtask-text]");
    if (field) {
      field.focus();
      setFocusKey(null);
    }
  }, [focusKey, lines]);

  const nameOf = (line: SubtaskLine) => line.title.trim() || t("subtaskField.fallbackName");
  const setTitle = (i: number, title: string) => onChange(lines.map((l, k) => (k === i ? { ...l, title } : l)));

  const onKey = (e: KeyboardEvent<HTMLInputElement>, i: number) => {
    if (e.nativeEvent.isComposing) return;
    const line = lines[i];
    if (e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey && (e.key === "ArrowUp" || e.key === "ArrowDown")) {
      e.preventDefault();
      const next = moveSubtree(lines, i, e.key === "ArrowUp" ? -1 : 1);
      if (next) {
        onChange(next);
        setFocusKey(line.key);
      }
    } else if (e.key === "Enter") {
      e.preventDefault();
      if (line.title.trim() === "") return;
      const { lines: next, at } = insertedAfter(lines, i, line.level);
      onChange(next);
      setFocusKey(next[at].key);
    } else if ((e.key === "Backspace" || e.key === "Escape") && line.stored === null && line.title === "" && subtreeEnd(lines, i) === i + 1) {
      e.preventDefault();
      onChange(lines.filter((_, k) => k !== i));
      if (i > 0) setFocusKey(lines[i - 1].key);
      else bottom.current?.focus();
    } else if (e.key === "Tab" && !e.ctrlKey && !e.altKey && !e.metaKey) {
      const next = e.shiftKey ? outdented(lines, i) : indented(lines, i, limit);
      e.preventDefault();
      if (next) {
        onChange(next);
        setFocusKey(line.key);
      }
    }
  };

  const addFromBottom = (value = text) => {
    const title = value.trim();
    if (title === "") return;
    onChange([...lines, newLine(title, 1)]);
    onTextChange("");
  };
  const onPaste = (e: ClipboardEvent<HTMLInputElement>) => {
    const pasted = e.clipboardData.getData("text");
    if (!/[\r\n]/.test(pasted)) return;
    e.preventDefault();
    const field = e.currentTarget;
    const start = field.selectionStart ?? text.length;
    const end = field.selectionEnd ?? text.length;
    const whole = text.slice(0, start) + pasted + text.slice(end);
    onChange([...lines, ...pastedTitles(whole).map((title) => newLine(title, 1))]);
    onTextChange("");
  };

  const dragIndex = dragKey === null ? -1 : lines.findIndex((l) => l.key === dragKey);
  const onDragOver = (e: DragEvent<HTMLDivElement>, i: number) => {
    if (dragIndex < 0 || !e.dataTransfer.types.includes(SUBTASK_DRAG_TYPE)) return;
    const box = e.currentTarget.getBoundingClientRect();
    const zone = dropZoneOf(box.height > 0 ? (e.clientY - box.top) / box.height : 0.5);
    if (!dropAccepted(lines, dragIndex, i, zone, limit)) {
      setOver(null);
      return;
    }
    e.preventDefault();
    e.dataTransfer.dropEffect = "move";
    setOver({ key: lines[i].key, zone });
  };
  const onDrop = (e: DragEvent<HTMLDivElement>, i: number) => {
    const at = over;
    setOver(null);
    if (dragIndex < 0 || !at || at.key !== lines[i].key || !dropAccepted(lines, dragIndex, i, at.zone, limit)) return;
    e.preventDefault();
    onChange(dropped(lines, dragIndex, i, at.zone));
    setDragKey(null);
  };

  return (
    <div ref={root} data-subtasks-field="" className="flex flex-col gap-1 sm:col-span-2">
      <span className="text-sm font-medium">{t("item.subtasks")}</span>
      <p className="text-xs text-muted-foreground">{t(limit > 1 ? "item.subtasksHint.nested" : "item.subtasksHint.flat")}</p>
      {lines.map((line, i) => {
        const name = nameOf(line);
        const zone = over?.key === line.key ? over.zone : null;
        return (
          <div
            key={line.key}
            data-subtask-line={line.key}
            data-level={line.level}
            onDragOver={(e) => onDragOver(e, i)}
            onDragLeave={() => setOver(null)}
            onDrop={(e) => onDrop(e, i)}
            style={{ paddingLeft: 20 * (line.level - 1) }}
            className={cn(
              "relative flex items-center gap-1 rounded-md py-0.5",
              dragKey === line.key && "opacity-50",
              zone === "inside" && "bg-primary/10 ring-1 ring-primary",
              zone === "before" && "before:absolute before:inset-x-0 before:top-0 before:h-0.5 before:bg-primary",
              zone === "after" && "after:absolute after:inset-x-0 after:bottom-0 after:h-0.5 after:bg-primary",
            )}
          >
            <span
              role="button"
              tabIndex={-1}
              draggable={!disabled}
              aria-label={t("row.drag", { title: name })}
              title={t("subtaskField.dragHint")}
              onDragStart={(e) => {
                e.dataTransfer.setData(SUBTASK_DRAG_TYPE, line.key);
                e.dataTransfer.effectAllowed = "move";
                setDragKey(line.key);
              }}
              onDragEnd={() => {
                setDragKey(null);
                setOver(null);
              }}
              className="cursor-grab text-muted-foreground"
            >
              <GripVerticalIcon className="size-3.5" />
            </span>
            <Checkbox
              checked={line.done}
              disabled={disabled}
              aria-label={t(line.done ? "row.reopenNamed" : "row.completeNamed", { title: name })}
              onCheckedChange={(v) => onChange(lines.map((l, k) => (k === i ? { ...l, done: v === true } : l)))}
            />
            <Input
              data-subtask-text=""
              aria-label={t("subtaskField.text", { name })}
              value={line.title}
              disabled={disabled}
              onChange={(e) => setTitle(i, e.currentTarget.value)}
              onKeyDown={(e) => onKey(e, i)}
              className="h-7 flex-1"
            />
            {line.level < limit && (
              <Button
                variant="ghost"
                size="icon-xs"
                aria-label={t("row.addSubtaskTo", { title: name })}
                title={t("row.addSubtask")}
                disabled={disabled}
                onClick={() => {
                  const { lines: next, at } = insertedAfter(lines, i, line.level + 1);
                  onChange(next);
                  setFocusKey(next[at].key);
                }}
              >
                <PlusIcon />
              </Button>
            )}
            <Button
              variant="ghost"
              size="icon-xs"
              aria-label={line.stored ? t("row.deleteNamed", { title: name }) : t("subtaskField.removeNamed", { name })}
              title={line.stored ? t("row.deleteNamed", { title: name }) : t("subtaskField.removeNamed", { name })}
              disabled={disabled}
              onClick={() => onChange(withoutSubtree(lines, i))}
            >
              <XIcon />
            </Button>
          </div>
        );
      })}
      <div className="flex items-center gap-1">
        <Input
          ref={bottom}
          data-subtask-input=""
          aria-label={t("subtaskField.new")}
          placeholder={t("subtaskField.placeholder")}
          value={text}
          disabled={disabled}
          onChange={(e) => onTextChange(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.nativeEvent.isComposing) {
              e.preventDefault();
              addFromBottom();
            }
          }}
          onPaste={onPaste}
          className="h-8 flex-1"
        />
        <Button size="sm" variant="outline" disabled={disabled || text.trim() === ""} onClick={() => addFromBottom()}>
          {t("subtaskField.add")}
        </Button>
      </div>
    </div>
  );
}
