"use client";

// The release notes of the releases given, newest first, with the older ones
// of the list behind "Earlier updates".
import { ChevronRightIcon } from "lucide-react";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogTitle } from "@/components/ui/dialog";
import { formatDate } from "@/lib/date-format";
import { useDateFormats } from "@/lib/use-date-formats";
import { CHANGE_KINDS, changeTexts, type Release, type ReleaseChangeKind, releaseDay, releaseHeadline, releases } from "./releases";

export type WhatsNewDialogProps = {
  /** The releases to present, newest first; an empty list shows nothing. */
  entries: readonly Release[];
  onClose: () => void;
  /** The whole release list, newest first. */
  list?: readonly Release[];
};

const KIND_LOOK: Record<ReleaseChangeKind, { badge: string; rule: string; bullet: string }> = {
  new: { badge: "bg-success/15 text-success", rule: "bg-success/20", bullet: "bg-success" },
  improved: { badge: "bg-primary/15 text-primary", rule: "bg-primary/20", bullet: "bg-primary" },
  fixed: { badge: "bg-warning/15 text-warning", rule: "bg-warning/20", bullet: "bg-warning" },
};

export function WhatsNewDialog({ entries, onClose, list = releases }: WhatsNewDialogProps) {
  const { t, i18n } = useTranslation("common");
  useDateFormats();
  const gotIt = useRef<HTMLButtonElement>(null);
  const [earlierOpen, setEarlierOpen] = useState(false);
  if (entries.length === 0) return null;
  const language = i18n.language;
  const [first, ...further] = entries;
  const shown = new Set(entries.map((r) => r.version));
  const earlier = list.filter((r) => !shown.has(r.version));

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent data-whats-new="" initialFocus={gotIt} className="flex max-h-[80vh] max-w-xl flex-col gap-0 overflow-hidden p-0">
        <header className="flex flex-col gap-1 bg-gradient-to-b from-primary/15 to-transparent px-6 pt-6 pb-4">
          <span className="text-xs font-semibold tracking-widest text-primary uppercase">{t("whatsNew.title")}</span>
          <DialogTitle className="pr-6">{releaseHeadline(first, language)}</DialogTitle>
          <span data-whats-new-version="" className="text-xs text-muted-foreground">
            {t("whatsNew.version", { version: first.version })} · {formatDate(releaseDay(first.date))}
          </span>
        </header>
        <div className="min-h-0 flex-1 overflow-y-auto px-6 pb-4 select-text">
          <div data-release={first.version}>
            <ChangeSections release={first} language={language} />
          </div>
          {further.map((release) => (
            <ReleaseBlock key={release.version} release={release} language={language} />
          ))}
          {earlier.length > 0 && (
            <div data-whats-new-earlier={earlierOpen ? "open" : "closed"} className="mt-6 border-t border-border pt-3">
              <button
                type="button"
                aria-expanded={earlierOpen}
                className="flex items-center gap-1 text-sm font-medium text-muted-foreground hover:text-foreground"
                onClick={() => setEarlierOpen((o) => !o)}
              >
                <ChevronRightIcon className={`size-4 transition-transform ${earlierOpen ? "rotate-90" : ""}`} aria-hidden />
                {t("whatsNew.earlier")}
              </button>
              {earlierOpen && earlier.map((release) => <ReleaseBlock key={release.version} release={release} language={language} />)}
            </div>
          )}
        </div>
        <footer className="border-t border-border px-6 py-4">
          <Button ref={gotIt} className="w-full" data-whats-new-got-it="" onClick={onClose}>
            {t("whatsNew.gotIt")}
          </Button>
        </footer>
      </DialogContent>
    </Dialog>
  );
}

function ReleaseBlock({ release, language }: { release: Release; language: string }) {
  return (
    <div data-release={release.version} className="mt-6">
      <p className="text-sm font-semibold">
        {release.version} <span className="font-normal text-muted-foreground">· {formatDate(releaseDay(release.date))}</span>
      </p>
      <ChangeSections release={release} language={language} />
    </div>
  );
}

function ChangeSections({ release, language }: { release: Release; language: string }) {
  const { t } = useTranslation("common");
  return (
    <>
      {CHANGE_KINDS.map((kind) => {
        const changes = release.changes.filter((c) => c.kind === kind);
        if (changes.length === 0) return null;
        const look = KIND_LOOK[kind];
        return (
          <section key={kind} data-change-kind={kind} className="mt-4 flex flex-col gap-2">
            <div className="flex items-center gap-2">
              <span className={`rounded px-1.5 py-0.5 text-[10px] font-semibold tracking-wider uppercase ${look.badge}`}>{t(`whatsNew.sections.${kind}`)}</span>
              <span className={`h-px flex-1 ${look.rule}`} />
            </div>
            <ul className="flex flex-col gap-2">
              {changes.map((change, i) => {
                const text = changeTexts(change, language);
                return (
                  <li key={i} data-change="" className="flex gap-2">
                    <span className={`mt-1.5 size-1.5 shrink-0 rounded-full ${look.bullet}`} aria-hidden />
                    <span className="flex flex-col">
                      <span className="text-sm font-medium">{text.title}</span>
                      {text.detail && <span className="text-sm text-muted-foreground">{text.detail}</span>}
                    </span>
                  </li>
                );
              })}
            </ul>
          </section>
        );
      })}
    </>
  );
}
