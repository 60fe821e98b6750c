// The trash commands, one wrapper each.
import { invokeCommand } from "@/lib/invoke";
import { trackWrite } from "@/lib/pending-writes";

export type TrashedPage = { id: string; workspaceId: string; title: string; pageType: string; deletedAt: number };

export function listTrash(): Promise<TrashedPage[]> {
  return invokeCommand<TrashedPage[]>("list_trash", {});
}

export function restorePage(pageId: string): Promise<void> {
  return trackWrite(invokeCommand<void>("restore_page", { pageId }));
}

export function purgePage(pageId: string): Promise<void> {
  return trackWrite(invokeCommand<void>("purge_page", { pageId }));
}

export function purgeTrash(): Promise<void> {
  return trackWrite(invokeCommand<void>("purge_trash", {}));
}
