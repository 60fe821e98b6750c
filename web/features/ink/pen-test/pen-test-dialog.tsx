"use client";

// "Test my pen": the pen test in a modal dialog, present only while open.
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { t } from "@/lib/i18n";
import { PenTest } from "./pen-test";

export function PenTestDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  return (
    <Dialog open={open} onOpenChange={(next: boolean) => onOpenChange(next)}>
      {open ? (
        <DialogContent data-pen-test-dialog="" className="max-h-[calc(100vh-2rem)] max-w-4xl overflow-y-auto">
          <DialogHeader>
            <DialogTitle>{t("ink:penTest.title")}</DialogTitle>
            <DialogDescription>{t("ink:penTest.description")}</DialogDescription>
          </DialogHeader>
          <PenTest
            layout="dialog"
            actions={
              <Button size="sm" onClick={() => onOpenChange(false)}>
                {t("ink:penTest.done")}
              </Button>
            }
          />
        </DialogContent>
      ) : null}
    </Dialog>
  );
}
