"use client";

// Provides the shell's template actions while the main window is mounted,
// and holds the save dialog they open.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { provideShellAction } from "@/features/shell/shell-actions";
import type { TemplateSource } from "./client";
import { SaveTemplateDialog } from "./save-template-dialog";
import { TemplatePicker } from "./template-picker";

type Request = { source: TemplateSource; defaultName: string; serial: number };

let openSave: ((source: TemplateSource, defaultName: string) => void) | null = null;

/** Opens the save dialog of the main window (a collection view's button). */
export function requestSaveTemplate(source: TemplateSource, defaultName: string): void {
  openSave?.(source, defaultName);
}

export function TemplatesHost() {
  const { t } = useTranslation("shell");
  const [request, setRequest] = useState<Request | null>(null);
  useEffect(() => {
    let serial = 0;
    const open = (source: TemplateSource, defaultName: string) => setRequest({ source, defaultName, serial: ++serial });
    openSave = open;
    const withdrawPicker = provideShellAction("TemplatePicker", TemplatePicker);
    const withdrawSave = provideShellAction("saveAsTemplate", (page) => open({ pageId: page.id }, page.title || t("untitled")));
    return () => {
      if (openSave === open) openSave = null;
      withdrawPicker();
      withdrawSave();
    };
  }, [t]);
  if (!request) return null;
  return <SaveTemplateDialog key={request.serial} source={request.source} defaultName={request.defaultName} onClose={() => setRequest(null)} />;
}
