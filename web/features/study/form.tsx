"use client";

// The form parts of the study views: the dialog (or inline panel) every
// study form uses, its fields, the section card and the colour picker.
import { ChevronDownIcon, ChevronRightIcon, HelpCircleIcon, XIcon } from "lucide-react";
import { type FormEvent, type ReactNode, useEffect, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/controls";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/components/ui/dialog";
import { cn } from "@/lib/utils";
import { SUBJECT_PALETTE, colourCss } from "./look";

export type StudyDialogProps = {
  title: string;
  presentation?: "dialog" | "panel";
  description?: ReactNode;
  submitLabel: string;
  busy?: boolean;
  error?: string | null;
  onClose: () => void;
  onSubmit: () => void;
  footerStart?: ReactNode;
  size?: "default" | "wide";
  children: ReactNode;
};

const FOCUSABLE = "input:not([type=hidden]):not([disabled]), select:not([disabled]), textarea:not([disabled])";

/** Focuses the marked control, else the first field, one tick after `root` shows. */
function useFirstFocus(root: { current: HTMLElement | null }) {
  useEffect(() => {
    const timer = window.setTimeout(() => {
      const box = root.current;
      if (!box) return;
      const target = box.querySelector<HTMLElement>("[data-autofocus]") ?? box.querySelector<HTMLElement>(FOCUSABLE);
      target?.focus();
    }, 0);
    return () => window.clearTimeout(timer);
  }, [root]);
}

function DialogForm(props: StudyDialogProps & { titleId: string; descriptionId: string; panel: boolean }) {
  const { t } = useTranslation("study");
  const { t: tc } = useTranslation("common");
  const form = useRef<HTMLFormElement>(null);
  const errorLine = useRef<HTMLParagraphElement>(null);
  const [attempts, setAttempts] = useState(0);
  useFirstFocus(form);
  // The error line heads the scrolled fields: a refusal brings it into view,
  // also when the same refusal comes again.
  useEffect(() => {
    if (props.error) errorLine.current?.scrollIntoView?.({ block: "nearest" });
  }, [props.error, attempts]);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (props.busy) return;
    setAttempts((n) => n + 1);
    props.onSubmit();
  };
  const Title = props.panel ? "h2" : DialogTitle;
  const Description = props.panel ? "p" : DialogDescription;
  return (
    <form ref={form} data-study-dialog="" noValidate onSubmit={submit} className="flex max-h-[inherit] min-h-0 flex-col">
      <div className="flex items-start gap-3 border-b border-border px-5 py-4">
        <div className="min-w-0 flex-1">
          <Title id={props.titleId} className="text-base font-semibold">
            {props.title}
          </Title>
          {props.description && (
            <Description id={props.descriptionId} className="mt-1 text-sm text-muted-foreground">
              {props.description}
            </Description>
          )}
        </div>
        <Button type="button" variant="ghost" size="icon-sm" aria-label={t("dialog.close")} title={t("dialog.close")} disabled={props.busy} onClick={props.onClose}>
          <XIcon />
        </Button>
      </div>
      <div className="grid min-h-0 flex-1 grid-cols-1 gap-4 overflow-y-auto px-5 py-4 sm:grid-cols-2">
        {props.error && (
          <p ref={errorLine} role="alert" data-study-error="" className="text-sm text-destructive sm:col-span-2">
            {props.error}
          </p>
        )}
        {props.children}
      </div>
      <div className="flex items-center gap-2 border-t border-border px-5 py-3">
        <div className="flex min-w-0 flex-1 items-center gap-2">{props.footerStart}</div>
        <Button type="button" variant="outline" disabled={props.busy} onClick={props.onClose}>
          {tc("actions.cancel")}
        </Button>
        <Button type="submit" data-study-submit="" disabled={props.busy}>
          {props.submitLabel}
        </Button>
      </div>
    </form>
  );
}

export function StudyDialog(props: StudyDialogProps) {
  const titleId = useId();
  const descriptionId = useId();
  if (props.presentation === "panel") {
    return (
      <section role="region" aria-labelledby={titleId} data-study-panel="" className="flex h-full min-h-0 flex-col rounded-lg border border-border bg-card">
        <DialogForm {...props} titleId={titleId} descriptionId={descriptionId} panel />
      </section>
    );
  }
  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open && !props.busy) props.onClose();
      }}
    >
      <DialogContent showCloseButton={false} className={cn("flex max-h-[84vh] flex-col gap-0 p-0", props.size === "wide" ? "max-w-3xl" : "max-w-lg")}>
        <DialogForm {...props} titleId={titleId} descriptionId={descriptionId} panel={false} />
      </DialogContent>
    </Dialog>
  );
}

export function StudyField({ label, htmlFor, hint, wide, children }: { label: string; htmlFor?: string; hint?: ReactNode; wide?: boolean; children: ReactNode }) {
  return (
    <div data-study-field="" className={cn("flex flex-col gap-1.5", wide && "sm:col-span-2")}>
      <label htmlFor={htmlFor} className="text-sm font-medium">
        {label}
      </label>
      {children}
      {hint && <p className="text-xs text-muted-foreground">{hint}</p>}
    </div>
  );
}

export function CheckboxField({ label, checked, onChange, disabled, wide }: { label: string; checked: boolean; onChange: (checked: boolean) => void; disabled?: boolean; wide?: boolean }) {
  return (
    <label className={cn("flex items-center gap-2 rounded-md border border-border px-3 py-2 text-sm", wide && "sm:col-span-2")}>
      <Checkbox checked={checked} disabled={disabled} onCheckedChange={(value) => onChange(value === true)} />
      {label}
    </label>
  );
}

export function ColourPicker({ value, onChange, label }: { value: number; onChange: (value: number) => void; label?: string }) {
  const { t } = useTranslation("study");
  return (
    <div role="group" aria-label={label} className="flex flex-wrap gap-2">
      {SUBJECT_PALETTE.map((c) => {
        const name = t(`colors.${c.name}`);
        const current = (value >>> 0) === c.value;
        return (
          <button
            key={c.name}
            type="button"
            aria-label={name}
            title={name}
            aria-pressed={current}
            onClick={() => onChange(c.value)}
            className={cn("size-6 rounded-full border border-border transition-transform", current && "scale-125 ring-2 ring-ring/60")}
            style={{ background: c.value === 0 ? "var(--muted)" : colourCss(c.value) }}
          />
        );
      })}
    </div>
  );
}

export function EmptyText({ children }: { children: ReactNode }) {
  return <p className="text-xs text-muted-foreground">{children}</p>;
}

export type StudySectionProps = {
  title: ReactNode;
  description?: ReactNode;
  icon?: ReactNode;
  action?: ReactNode;
  badge?: ReactNode;
  subHeader?: ReactNode;
  bodyClassName?: string;
  compact?: boolean;
  helpLabel?: string;
  disclosure?: { expanded: boolean; onToggle: () => void };
  className?: string;
  children?: ReactNode;
  [data: `data-${string}`]: string | undefined;
};

export function StudySection({ title, description, icon, action, badge, subHeader, bodyClassName, compact, helpLabel, disclosure, className, children, ...rest }: StudySectionProps) {
  const [helpOpen, setHelpOpen] = useState(false);
  const headingId = useId();
  const collapsed = disclosure ? !disclosure.expanded : false;
  return (
    <section aria-labelledby={headingId} data-slot="card" className={cn("flex flex-col rounded-lg border border-border bg-card", className)} {...rest}>
      <header className={cn("flex items-start gap-3 px-4", compact ? "py-2" : "py-3")}>
        {icon && <span className="mt-0.5 text-muted-foreground [&_svg]:size-4">{icon}</span>}
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-2">
            {disclosure ? (
              <button type="button" id={headingId} aria-expanded={disclosure.expanded} onClick={disclosure.onToggle} className="flex items-center gap-1 text-sm font-semibold">
                {disclosure.expanded ? <ChevronDownIcon className="size-4" /> : <ChevronRightIcon className="size-4" />}
                {title}
              </button>
            ) : (
              <h2 id={headingId} className="text-sm font-semibold">
                {title}
              </h2>
            )}
            {badge}
            {compact && description && (
              <button
                type="button"
                aria-expanded={helpOpen}
                aria-label={helpLabel}
                title={helpLabel}
                onClick={() => setHelpOpen((o) => !o)}
                className="rounded p-0.5 text-muted-foreground hover:text-foreground"
              >
                <HelpCircleIcon className="size-3.5" />
              </button>
            )}
          </div>
          {description && (!compact || helpOpen) && <p className="mt-0.5 text-xs text-muted-foreground">{description}</p>}
        </div>
        {action && !collapsed && <div className="flex shrink-0 flex-wrap items-center gap-2">{action}</div>}
      </header>
      {!collapsed && (subHeader || children) && (
        <div className={cn("flex flex-col gap-2 px-4 pb-4", bodyClassName)}>
          {subHeader && <div className="-mx-4 border-y border-border bg-muted/30 px-4 py-2">{subHeader}</div>}
          {children}
        </div>
      )}
    </section>
  );
}

export type SelectChoice = { value: string; label: string };

/** A compact native chooser; the empty text stands for "none". */
export function StudySelect({
  id,
  label,
  value,
  choices,
  onChange,
  disabled,
  className,
}: {
  id?: string;
  label?: string;
  value: string;
  choices: readonly SelectChoice[];
  onChange: (value: string) => void;
  disabled?: boolean;
  className?: string;
}) {
  return (
    <select
      id={id}
      aria-label={label}
      value={value}
      disabled={disabled}
      onChange={(e) => onChange(e.currentTarget.value)}
      className={cn("h-8 rounded-md border border-input bg-background px-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring/60 disabled:opacity-50", className)}
    >
      {choices.map((c) => (
        <option key={c.value} value={c.value}>
          {c.label}
        </option>
      ))}
    </select>
  );
}
