"use client";

// The one-line field that turns typed text into a task or an event.
import { type ClipboardEvent, type KeyboardEvent, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { formatTime } from "@/lib/date-format";
import { useDateFormats } from "@/lib/use-date-formats";
import { focusChecklistField, pastedLines } from "./checklist-focus";
import type { StudySubject } from "./client";
import { formatDayShort } from "./dates";
import { StudySelect } from "./form";
import { parseQuickAdd, type QuickAddResult } from "./quick-add";
import type { NewItem, TaskActions } from "./task-actions";

export type QuickAddBarProps = {
  workspaceId: string;
  subjects: readonly StudySubject[];
  actions: Pick<TaskActions, "create">;
  subjectId?: string | null;
  day?: number | null;
  tagIds?: string[];
};

export function newItemOf(result: QuickAddResult, workspaceId: string, subjectId: string | null, tagIds: string[]): NewItem {
  const subject = result.subjectId ?? subjectId;
  if (result.nature === "event") {
    return {
      nature: "event",
      event: { workspaceId, title: result.title, subjectId: subject, eventType: result.eventType, startsAt: result.startsAt, endsAt: result.endsAt, tagIds },
    };
  }
  return {
    nature: "task",
    assignment: { workspaceId, title: result.title, subjectId: subject, kind: "task", dueAt: result.dueAt ?? null, allDay: result.allDay, tagIds },
  };
}

export function QuickAddBar({ workspaceId, subjects, actions, subjectId = null, day = null, tagIds = [] }: QuickAddBarProps) {
  const { t } = useTranslation("study");
  useDateFormats();
  const [text, setText] = useState("");
  const [chosen, setChosen] = useState("");
  const field = useRef<HTMLTextAreaElement>(null);
  const queue = useRef<Promise<unknown>>(Promise.resolve());
  // The field's text as typed, ahead of the next render.
  const current = useRef("");

  const preview = useMemo(() => (text.trim() ? parseQuickAdd(text, subjects, { day }) : null), [text, subjects, day]);
  const previewSubject = preview?.subjectId ? subjects.find((s) => s.id === preview.subjectId) : undefined;
  const offerChooser = subjectId === null && subjects.length > 0 && !preview?.subjectId;

  // Creations run one after another, in the order typed.
  const submit = (line: string): Promise<boolean> => {
    const next = queue.current.then(async () => {
      const result = parseQuickAdd(line, subjects, { day });
      if (!result.title) return true;
      const subject = subjectId ?? (chosen || null);
      return actions.create(newItemOf(result, workspaceId, subject, tagIds));
    });
    queue.current = next.catch(() => false);
    return next;
  };

  const submitField = () => {
    const line = current.current;
    if (!line.trim() || !parseQuickAdd(line, subjects, { day }).title) return;
    current.current = "";
    setText("");
    void submit(line).then((ok) => {
      if (!ok && current.current === "") {
        current.current = line;
        setText(line);
      }
    });
  };

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.nativeEvent.isComposing) {
      e.preventDefault();
      submitField();
    } else if (e.key === "Escape") {
      e.preventDefault();
      current.current = "";
      setText("");
      e.currentTarget.blur();
    } else if (e.key === "ArrowUp" || (e.key === "Backspace" && text === "")) {
      if (focusChecklistField(e.currentTarget, -1)) e.preventDefault();
    }
  };

  const onPaste = async (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const pasted = e.clipboardData.getData("text");
    if (!/[\r\n]/.test(pasted)) return;
    e.preventDefault();
    for (const line of pastedLines(pasted)) {
      if (!(await submit(line))) {
        if (current.current === "") {
          current.current = line;
          setText(line);
        }
        return;
      }
    }
  };

  return (
    <div data-quick-add-bar="" className="flex flex-col gap-1">
      <div className="flex items-start gap-2">
        <textarea
          ref={field}
          rows={1}
          value={text}
          data-quick-add=""
          data-checklist-input=""
          aria-label={t("quickAdd.label")}
          placeholder={t("quickAdd.placeholder")}
          onChange={(e) => {
            current.current = e.currentTarget.value;
            setText(e.currentTarget.value);
          }}
          onKeyDown={onKey}
          onPaste={(e) => void onPaste(e)}
          onBlur={submitField}
          className="field-sizing-content min-h-8 flex-1 resize-none rounded-md border border-dashed border-input bg-transparent px-2 py-1.5 text-sm outline-none placeholder:text-muted-foreground focus-visible:border-solid focus-visible:ring-2 focus-visible:ring-ring/60"
        />
        {offerChooser && (
          <StudySelect
            label={t("quickAdd.subjectLabel")}
            value={chosen}
            onChange={setChosen}
            choices={[{ value: "", label: t("fields.noSubject") }, ...subjects.map((s) => ({ value: s.id, label: s.name }))]}
          />
        )}
      </div>
      <div aria-live="polite" data-quick-add-preview="" className="flex flex-wrap gap-1 empty:hidden">
        {preview?.title && <PreviewChip result={preview} />}
        {preview?.title && previewSubject && <span className="rounded bg-muted px-1.5 text-[11px] leading-5">{previewSubject.name}</span>}
      </div>
    </div>
  );
}

function PreviewChip({ result }: { result: QuickAddResult }) {
  const { t } = useTranslation("study");
  let text: string;
  if (result.nature === "event") {
    const type = result.eventType === "other" ? "" : ` · ${t(`eventType.${result.eventType}`)}`;
    text = `${t("itemKind.event")}${type} · ${formatDayShort(result.startsAt)} ${formatTime(result.startsAt)}–${formatTime(result.endsAt)}`;
  } else {
    const when = result.dueAt === undefined ? t("fields.noDate") : `${formatDayShort(result.dueAt)}${result.allDay ? "" : ` ${formatTime(result.dueAt)}`}`;
    text = `${t("itemKind.task")} · ${when}`;
  }
  return (
    <span data-quick-add-chip={result.nature} className="rounded bg-primary/10 px-1.5 text-[11px] leading-5 text-primary">
      {text}
    </span>
  );
}
