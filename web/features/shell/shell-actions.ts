// Actions that the shell offers in its menus but whose work belongs to other
// areas (imports, templates, export). An area provides its action when it
// mounts; until one is provided, the menus show the entry disabled rather
// than offering something that would do nothing.
import { type ComponentType, type ReactElement, useSyncExternalStore } from "react";
import type { PageRecord } from "@/lib/pages";
import type { TemplateChoice } from "./use-shell-pages";

export type ImportTarget = { workspaceId: string; parentId: string | null };

export type ExportDialogProps = { page: PageRecord; onClose: () => void };

export type TemplatePickerProps = {
  /** The button that opens the picker. */
  trigger: ReactElement;
  onBlank: () => void;
  onPick: (choice: TemplateChoice) => void;
};

export type ShellActions = {
  /** The PDF picker, importing the chosen files under the target; answers whether a PDF was imported. */
  importPdf: (target: ImportTarget) => Promise<boolean>;
  /** The page-file picker (a page archive or a Markdown file). */
  importPage: (target: ImportTarget) => void;
  /** The save-as-template dialog, with the page's title as default name. */
  saveAsTemplate: (page: PageRecord) => void;
  /** The export dialog of a page, shown while the shell holds it open. */
  ExportDialog: ComponentType<ExportDialogProps>;
  /** The list of keyboard shortcuts, shown in the help menu's dialog. */
  ShortcutList: ComponentType;
  /** A page's creation and change dates, in the top bar's "More" menu. */
  PageDates: ComponentType<{ page: PageRecord }>;
  /** The recorder of the open page, in the top bar. */
  RecorderControl: ComponentType<{ page: PageRecord }>;
  /** The menu of a blank page or a template, beside the sidebar's new-page button. */
  TemplatePicker: ComponentType<TemplatePickerProps>;
};

type Provided = Partial<ShellActions>;

let provided: Provided = {};
const watchers = new Set<() => void>();

/** Provides one action; the answer withdraws it again. */
export function provideShellAction<K extends keyof ShellActions>(name: K, action: ShellActions[K]): () => void {
  provided = { ...provided, [name]: action };
  for (const w of watchers) w();
  return () => {
    if (provided[name] !== action) return;
    const next = { ...provided };
    delete next[name];
    provided = next;
    for (const w of watchers) w();
  };
}

export function shellActions(): Provided {
  return provided;
}

function subscribe(watcher: () => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

/** The provided actions, redrawing the caller when one arrives or leaves. */
export function useShellActions(): Provided {
  return useSyncExternalStore(subscribe, shellActions, shellActions);
}
