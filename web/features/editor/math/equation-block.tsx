"use client";
// An equation block: the displayed formula at its size, and the equation
// editor that a click, Enter or Space opens.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/lib/utils";
import { EquationEditor } from "./equation-editor";
import { SIZE_SCALE, type EquationSize } from "./math-svg";
import { renderTex } from "./render-tex";

export type EquationBlockViewProps = {
  source: string;
  size: EquationSize;
  editable: boolean;
  onChange: (source: string) => void;
  onSize: (size: EquationSize) => void;
  /** Opens the editor once drawn (a block just made from the picker). */
  openAtStart?: boolean;
};

export function EquationBlockView({ source, size, editable, onChange, onSize, openAtStart = false }: EquationBlockViewProps) {
  const { t } = useTranslation();
  const [editing, setEditing] = useState(false);
  const view = useRef<HTMLDivElement>(null);
  const wasEditing = useRef(false);
  // Opening at start happens once: leaving Draw makes the block editable
  // again, and that must not open the editor a second time.
  const opened = useRef(false);

  useEffect(() => {
    if (!openAtStart || !editable || opened.current) return;
    opened.current = true;
    setEditing(true);
  }, [openAtStart, editable]);

  useEffect(() => {
    if (wasEditing.current && !editing) view.current?.focus({ preventScroll: true });
    wasEditing.current = editing;
  }, [editing]);

  const blank = source.trim() === "";
  const { svg, error } = blank ? { svg: "", error: null } : renderTex(source, true);
  const open = () => {
    if (editable) setEditing(true);
  };

  let body: React.ReactNode;
  if (blank) {
    body = (
      <span data-export-ignore="" className={cn("text-sm text-muted-foreground", !editable && "invisible")}>
        {t("editor:math.block.empty")}
      </span>
    );
  } else if (svg) {
    body = <span data-math-svg="" dangerouslySetInnerHTML={{ __html: svg }} />;
  } else {
    body = (
      <span data-math-error="" title={error ?? undefined} className="whitespace-pre-wrap font-mono text-sm text-destructive">
        {source}
      </span>
    );
  }

  return (
    <>
      <div
        ref={view}
        data-equation-block=""
        role={editable ? "button" : undefined}
        tabIndex={editable ? 0 : undefined}
        title={editable ? t("editor:math.block.edit") : undefined}
        className={cn(
          "my-1 flex min-h-10 items-center justify-center overflow-x-auto rounded-md px-2 py-2 outline-none",
          editable && "cursor-pointer hover:bg-accent/40 focus-visible:ring-1 focus-visible:ring-ring",
        )}
        style={{ fontSize: SIZE_SCALE[size] }}
        onClick={open}
        onKeyDown={(event) => {
          if (event.target !== event.currentTarget) return;
          if (event.key === "Enter" || event.key === " ") {
            event.preventDefault();
            open();
          }
        }}
      >
        {body}
      </div>
      {editing && (
        <EquationEditor
          source={source}
          size={size}
          onCancel={() => setEditing(false)}
          onSave={(nextSource, nextSize) => {
            setEditing(false);
            if (nextSource !== source) onChange(nextSource);
            if (nextSize !== size) onSize(nextSize);
          }}
        />
      )}
    </>
  );
}
