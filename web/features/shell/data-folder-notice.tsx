"use client";

// The main window's warning that the data folder is in use on another
// computer, or that a cloud drive left conflicting copies beside it.
import { TriangleAlertIcon, XIcon } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { type DataFolderWarnings, dataFolderWarnings, readWarnings } from "@/lib/data-folder";
import { useNativeValue } from "@/lib/use-native-value";

function warningKey(w: DataFolderWarnings): string {
  return JSON.stringify([w.otherDevice?.name ?? null, w.conflictCopies]);
}

export function DataFolderNotice() {
  const { t } = useTranslation("shell");
  const warnings = useNativeValue("quorvane://data-folder-warnings", dataFolderWarnings, readWarnings);
  const [dismissed, setDismissed] = useState<string | null>(null);

  if (!warnings || warningKey(warnings) === dismissed) return null;
  const device = warnings.otherDevice;
  const copies = warnings.conflictCopies;
  if (!device && copies.length === 0) return null;
  return (
    <div
      role="alert"
      data-data-folder-notice=""
      className="fixed right-4 bottom-4 z-40 flex w-96 items-start gap-3 rounded-lg border border-border bg-card/95 p-3 shadow-lg backdrop-blur"
    >
      <TriangleAlertIcon className="mt-0.5 size-4 shrink-0 text-warning" aria-hidden />
      <div className="flex min-w-0 flex-1 flex-col gap-2 text-sm">
        {device && (
          <div data-other-device="">
            <p className="font-medium">{t("dataFolder.otherDevice.title", { device: device.name })}</p>
            <p className="text-xs text-muted-foreground">{t("dataFolder.otherDevice.body", { device: device.name })}</p>
          </div>
        )}
        {copies.length > 0 && (
          <div data-conflict-copies="">
            <p className="font-medium">{t("dataFolder.conflicts.title")}</p>
            <p className="text-xs break-words text-muted-foreground">
              {t("dataFolder.conflicts.before")} {copies.join(", ")}
              {t("dataFolder.conflicts.after")}
            </p>
          </div>
        )}
      </div>
      <Button
        variant="ghost"
        size="icon-xs"
        aria-label={t("dismiss")}
        title={t("dismiss")}
        data-data-folder-dismiss=""
        onClick={() => setDismissed(warningKey(warnings))}
      >
        <XIcon />
      </Button>
    </div>
  );
}
