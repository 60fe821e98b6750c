"use client";

// Where the data lives, and the choice of another folder to move it to or
// to open the data already there.
import { FolderIcon } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { useFeedback } from "@/lib/feedback/feedback";
import { type AppInfo, changeDataFolder, chooseDataFolder, type FolderChoice } from "@/lib/data-folder";

export type DataFolderCardProps = {
  info: AppInfo;
  /** The setup assistant keeps the confirmed choice instead of changing now. */
  onChosen?: (choice: FolderChoice) => void;
};

export function DataFolderCard({ info, onChosen }: DataFolderCardProps) {
  const { t } = useTranslation("settings");
  const feedback = useFeedback();
  const [busy, setBusy] = useState(false);

  const choose = async (useDefault: boolean) => {
    setBusy(true);
    try {
      const choice = await chooseDataFolder(useDefault);
      if (!choice) return;
      if (choice.action === "current") {
        feedback.notify(t("dataFolder.alreadyHere"));
        return;
      }
      const values = { path: choice.path, current: info.dataFolder };
      const open = choice.action === "open";
      const body = t(open ? "dataFolder.openBody" : "dataFolder.moveBody", values);
      const yes = await feedback.confirm({
        title: t(open ? "dataFolder.openTitle" : "dataFolder.moveTitle"),
        body: choice.cloud ? `${body} ${t("dataFolder.cloudWarning", { cloud: choice.cloud })}` : body,
        confirmLabel: t(open ? "dataFolder.openConfirm" : "dataFolder.moveConfirm"),
      });
      if (!yes) return;
      if (onChosen) onChosen(choice);
      else await changeDataFolder();
    } catch (failure) {
      feedback.report(t("dataFolder.error"), failure);
    } finally {
      setBusy(false);
    }
  };

  return (
    <section data-data-folder-card="" className="flex flex-col gap-2 rounded-lg border border-border bg-card p-4 text-card-foreground">
      <header className="flex items-center gap-2">
        <FolderIcon className="size-4 text-muted-foreground" aria-hidden />
        <h3 className="flex-1 text-sm font-medium">{t("dataFolder.title")}</h3>
        <span className="rounded-full bg-muted px-2 py-0.5 text-xs text-muted-foreground" data-data-folder-kind="">
          {t(info.defaultDataFolder ? "dataFolder.default" : "dataFolder.chosen")}
        </span>
      </header>
      <p className="font-mono text-xs break-all select-text" data-data-folder-path="">
        {info.dataFolder}
      </p>
      <p className="text-xs text-muted-foreground">
        {t("dataFolder.stats", { schema: info.schemaVersion, pages: info.pageCount, trashed: info.trashedCount })}
      </p>
      {info.dataFolderCloud && (
        <p className="text-xs text-warning" data-data-folder-cloud="">
          {t("dataFolder.cloudSynced", { cloud: info.dataFolderCloud })}
        </p>
      )}
      <div className="flex flex-wrap gap-2 pt-1">
        <Button size="sm" variant="outline" data-data-folder-change="" disabled={busy} onClick={() => void choose(false)}>
          {t("dataFolder.change")}
        </Button>
        {!info.defaultDataFolder && (
          <Button size="sm" variant="ghost" data-data-folder-default="" disabled={busy} onClick={() => void choose(true)}>
            {t("dataFolder.useDefault")}
          </Button>
        )}
      </div>
    </section>
  );
}
