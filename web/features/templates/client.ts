// The template commands, one wrapper each; every call counts as a pending write.
import { invokeCommand } from "@/lib/invoke";
import type { PageRecord } from "@/lib/pages";
import { trackWrite } from "@/lib/pending-writes";

export type TemplateKind = "page" | "subtree" | "database";
export type BuiltinTemplate = { id: string; name: string; description: string; kind: TemplateKind };
export type UserTemplate = { id: string; name: string; kind: TemplateKind; [stored: string]: unknown };
export type SavedTemplate = { name: string; skippedRecordings: number };
export type Instantiated = { pages: PageRecord[]; collections: unknown[] };
export type TemplateSource = { pageId: string } | { collectionId: string };

const KIND_ORDER: Record<string, number> = { page: 0, subtree: 1, database: 2 };

/** Pages first, then page trees, then databases; stable within a kind. */
export function sortByKind<T extends { kind: string }>(list: readonly T[]): T[] {
  return list
    .map((item, index) => ({ item, index }))
    .sort((a, b) => (KIND_ORDER[a.item.kind] ?? 3) - (KIND_ORDER[b.item.kind] ?? 3) || a.index - b.index)
    .map((e) => e.item);
}

export function listBuiltinTemplates(): Promise<BuiltinTemplate[]> {
  return trackWrite(invokeCommand<BuiltinTemplate[]>("list_builtin_templates", {}));
}

export function instantiateBuiltinTemplate(id: string, workspaceId: string, parentId: string | null): Promise<Instantiated> {
  return trackWrite(invokeCommand<Instantiated>("instantiate_builtin_template", { id, workspaceId, parentId }));
}

export function saveAsTemplate(source: TemplateSource, name: string): Promise<SavedTemplate> {
  const pageId = "pageId" in source ? source.pageId : null;
  const collectionId = "collectionId" in source ? source.collectionId : null;
  return trackWrite(invokeCommand<SavedTemplate>("save_as_template", { pageId, collectionId, name }));
}

export function listUserTemplates(): Promise<UserTemplate[]> {
  return trackWrite(invokeCommand<UserTemplate[]>("list_user_templates", {}));
}

export function instantiateUserTemplate(id: string, workspaceId: string, parentId: string | null): Promise<Instantiated> {
  return trackWrite(invokeCommand<Instantiated>("instantiate_user_template", { id, workspaceId, parentId }));
}

export function renameUserTemplate(id: string, name: string): Promise<void> {
  return trackWrite(invokeCommand<void>("rename_user_template", { id, name }));
}

export function deleteUserTemplate(id: string): Promise<void> {
  return trackWrite(invokeCommand<void>("delete_user_template", { id }));
}
