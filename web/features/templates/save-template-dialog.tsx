"use client";

// The small form that saves a page, a page with its subpages, or a
// collection as a template; it cannot be dismissed while it saves.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { useFeedback } from "@/lib/feedback/feedback";
import { saveAsTemplate, type TemplateSource } from "./client";

export type SaveTemplateDialogProps = { source: TemplateSource; defaultName: string; onClose: () => void };

export function SaveTemplateDialog({ source, defaultName, onClose }: SaveTemplateDialogProps) {
  const { t } = useTranslation("shell");
  const { t: common } = useTranslation("common");
  const { t: audio } = useTranslation("audio");
  const feedback = useFeedback();
  const [name, setName] = useState(defaultName);
  const [busy, setBusy] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      inputRef.current?.focus();
      inputRef.current?.select();
    });
    return () => cancelAnimationFrame(frame);
  }, []);

  const submit = async () => {
    if (busy) return;
    setBusy(true);
    try {
      const saved = await saveAsTemplate(source, name.trim() || defaultName);
      feedback.notify(t("templates.saved", { name: saved?.name ?? (name.trim() || defaultName) }), "success");
      if ((saved?.skippedRecordings ?? 0) > 0) feedback.notify(audio("templateExcluded"), "info");
      onClose();
    } catch (failure) {
      feedback.report(t("templates.saveError"), failure);
      setBusy(false);
    }
  };

  return (
    <Dialog open onOpenChange={(open) => !open && !busy && onClose()} disablePointerDismissal={busy}>
      <DialogContent data-save-template-dialog="" showCloseButton={!busy} className="max-w-sm">
        <DialogHeader>
          <DialogTitle>{t("templates.saveTitle")}</DialogTitle>
        </DialogHeader>
        <form
          className="flex flex-col gap-4"
          onSubmit={(e) => {
            e.preventDefault();
            void submit();
          }}
        >
          <label className="flex flex-col gap-1 text-sm">
            {t("templates.nameLabel")}
            <Input ref={inputRef} data-template-name="" value={name} readOnly={busy} onChange={(e) => setName(e.target.value)} />
          </label>
          <DialogFooter>
            <Button type="button" variant="outline" disabled={busy} onClick={onClose}>
              {common("actions.cancel")}
            </Button>
            <Button type="submit" data-template-save="" disabled={busy}>
              {busy ? t("templates.saving") : t("templates.save")}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
