"use client";

// Names selected ink and adds it to the element library.
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { useFeedback } from "@/lib/feedback/feedback";
import { t } from "@/lib/i18n";
import type { InkStrokeRecord } from "../client";
import { refreshLibrary, saveLibraryInk } from "./client";

export function SaveInkElementDialog({ pageId, strokes, onClose }: { pageId: string; strokes: readonly InkStrokeRecord[]; onClose: () => void }) {
  const feedback = useFeedback();
  const [name, setName] = useState(() => t("ink:library.defaultInkName"));
  const [saving, setSaving] = useState(false);
  const submit = async () => {
    setSaving(true);
    try {
      const element = await saveLibraryInk(pageId, name.trim() || t("ink:library.defaultInkName"), strokes);
      feedback.notify(t("ink:library.saved", { name: element?.name ?? name.trim() }), "success");
      onClose();
      void refreshLibrary().catch(() => {});
    } catch (failure) {
      feedback.report(t("ink:library.errors.save"), failure);
      setSaving(false);
    }
  };
  return (
    <Dialog open onOpenChange={(open) => !open && !saving && onClose()}>
      <DialogContent data-ink-save-element="" showCloseButton={!saving}>
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void submit();
          }}
        >
          <DialogHeader>
            <DialogTitle>{t("ink:library.saveTitle")}</DialogTitle>
          </DialogHeader>
          <Input className="my-4" aria-label={t("ink:library.elementName")} autoFocus value={name} disabled={saving} onChange={(e) => setName(e.target.value)} />
          <DialogFooter>
            <Button variant="outline" disabled={saving} onClick={onClose}>
              {t("common:actions.cancel")}
            </Button>
            <Button type="submit" disabled={saving} data-ink-save-element-submit="">
              {t("ink:library.save")}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
