"use client";

// The tags of an item as toggle chips, with a small popover that makes a new
// tag and selects it.
import { PlusIcon } from "lucide-react";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/controls";
import { Input } from "@/components/ui/input";
import { useFeedback } from "@/lib/feedback/feedback";
import { cn } from "@/lib/utils";
import type { StudyTag } from "./client";
import { useReference } from "./reference-store";
import { colourCss, colourTint, SUBJECT_PALETTE } from "./look";
import { useSubmitGuard } from "./submit-guard";

const TAG_COLOURS = SUBJECT_PALETTE.filter((c) => c.value !== 0);

/** The colour of the workspace's next tag. */
export function nextTagColour(existing: number): number {
  return TAG_COLOURS[existing % TAG_COLOURS.length].value;
}

export type TagPickerProps = {
  workspaceId: string;
  tags: readonly StudyTag[];
  selected: readonly string[];
  onChange: (ids: string[]) => void;
  disabled?: boolean;
};

export function TagPicker({ workspaceId, tags, selected, onChange, disabled }: TagPickerProps) {
  const { t } = useTranslation("study");
  const feedback = useFeedback();
  const [created, setCreated] = useState<StudyTag[]>([]);
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const guard = useSubmitGuard();
  const escaped = useRef(false);
  const offered = [...tags, ...created.filter((c) => !tags.some((g) => g.id === c.id))];
  const latest = useRef({ selected, onChange });
  latest.current = { selected, onChange };

  const [, store] = useReference(workspaceId);
  const toggle = (id: string) => onChange(selected.includes(id) ? selected.filter((x) => x !== id) : [...selected, id]);
  const create = async () => {
    const trimmed = name.trim();
    if (trimmed === "" || guard.running()) return;
    await guard.run(async () => {
      try {
        // The tag shows here at once; every other view follows the store, and
        // a failed read of it leaves them to the planner's next reload.
        const tag = await store.createStudyTag(trimmed, nextTagColour(offered.length), () => {});
        setCreated((list) => [...list, tag]);
        latest.current.onChange([...latest.current.selected, tag.id]);
        setName("");
        setOpen(false);
      } catch (failure) {
        feedback.report(t("tagDialog.createError"), failure);
      }
    }, undefined);
  };

  return (
    <div role="group" aria-label={t("item.tags")} className="flex flex-wrap items-center gap-1.5">
      {offered.map((tag) => {
        const on = selected.includes(tag.id);
        return (
          <button
            key={tag.id}
            type="button"
            aria-pressed={on}
            disabled={disabled}
            data-tag-toggle={tag.id}
            onClick={() => toggle(tag.id)}
            className={cn("rounded-md border px-2 py-0.5 text-xs font-medium", on ? "border-transparent" : "border-border text-muted-foreground hover:bg-accent")}
            style={on ? { background: colourTint(tag.color, 0.28), color: colourCss(tag.color) } : undefined}
          >
            {tag.name}
          </button>
        );
      })}
      <Popover open={open} onOpenChange={(next) => setOpen(next)}>
        <PopoverTrigger
          disabled={disabled}
          aria-label={t(offered.length === 0 ? "tagPicker.createFirst" : "tagDialog.title")}
          className="flex h-6 items-center gap-1 rounded-md border border-dashed border-border px-2 text-xs text-muted-foreground hover:bg-accent disabled:opacity-50"
        >
          <PlusIcon className="size-3" />
          {offered.length === 0 && t("tagPicker.createFirst")}
        </PopoverTrigger>
        <PopoverContent className="flex w-64 flex-col gap-2 p-3" align="start">
          <span className="text-sm font-medium">{t(offered.length === 0 ? "tagPicker.createFirst" : "tagDialog.title")}</span>
          <Input
            aria-label={t("tagPicker.nameLabel")}
            placeholder={t("tagPicker.namePlaceholder")}
            value={name}
            autoFocus
            onChange={(e) => setName(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.nativeEvent.isComposing) {
                e.preventDefault();
                void create();
              } else if (e.key === "Escape") {
                e.preventDefault();
                e.stopPropagation();
                escaped.current = true;
                setName("");
                setOpen(false);
              }
            }}
            onBlur={() => {
              if (escaped.current) escaped.current = false;
              else void create();
            }}
          />
        </PopoverContent>
      </Popover>
    </div>
  );
}
