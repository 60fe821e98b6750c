// The collection commands, one wrapper each; every write counts as a pending write.
import { invokeCommand } from "@/lib/invoke";
import { trackWrite } from "@/lib/pending-writes";

export type ViewType = "table" | "board" | "gallery" | "list";
export const VIEW_TYPES: ViewType[] = ["table", "board", "gallery", "list"];
export type PropertyType = "text" | "number" | "checkbox" | "date" | "select" | "relation" | "rollup" | "formula";
export const PROPERTY_TYPES: PropertyType[] = ["text", "number", "checkbox", "date", "select", "relation", "rollup", "formula"];
export type Aggregation = "sum" | "average" | "min" | "max" | "count";
export const AGGREGATIONS: Aggregation[] = ["sum", "average", "min", "max", "count"];

export type CollectionView = { id: string; workspaceId: string; name: string; viewType: ViewType | string; updatedAt: number };
export type CollectionProperty = { id: string; collectionId: string; name: string; propertyType: PropertyType | string; config: string; sortOrder: number };
export type CollectionRow = { id: string; collectionId: string; title: string; sortOrder: number; values: Record<string, string>; computed: Record<string, string> };
export type CollectionData = { collection: CollectionView; properties: CollectionProperty[]; rows: CollectionRow[] };

export function listCollections(workspaceId: string): Promise<CollectionView[]> {
  return invokeCommand<CollectionView[]>("list_collections", { workspaceId });
}

export function getCollection(collectionId: string): Promise<CollectionData> {
  return invokeCommand<CollectionData>("get_collection", { collectionId });
}

export function createCollection(workspaceId: string, name: string, viewType: ViewType): Promise<CollectionData> {
  return trackWrite(invokeCommand<CollectionData>("create_collection", { workspaceId, name, viewType }));
}

export function updateCollection(collectionId: string, name: string, viewType: string): Promise<unknown> {
  return trackWrite(invokeCommand("update_collection", { collectionId, name, viewType }));
}

export function deleteCollection(collectionId: string): Promise<unknown> {
  return trackWrite(invokeCommand("delete_collection", { collectionId }));
}

export function addCollectionRow(collectionId: string, title: string): Promise<unknown> {
  return trackWrite(invokeCommand("add_collection_row", { collectionId, title }));
}

export function updateCollectionRow(rowId: string, title: string): Promise<unknown> {
  return trackWrite(invokeCommand("update_collection_row", { rowId, title }));
}

export function deleteCollectionRow(rowId: string): Promise<unknown> {
  return trackWrite(invokeCommand("delete_collection_row", { rowId }));
}

export function setCollectionValue(rowId: string, propertyId: string, value: string): Promise<unknown> {
  return trackWrite(invokeCommand("set_collection_value", { rowId, propertyId, value }));
}

export function addCollectionProperty(collectionId: string, name: string, propertyType: string, config: string | null): Promise<unknown> {
  return trackWrite(invokeCommand("add_collection_property", { collectionId, name, propertyType, config }));
}

export function updateCollectionProperty(propertyId: string, name: string, config: string): Promise<unknown> {
  return trackWrite(invokeCommand("update_collection_property", { propertyId, name, config }));
}

export function deleteCollectionProperty(propertyId: string): Promise<unknown> {
  return trackWrite(invokeCommand("delete_collection_property", { propertyId }));
}

/** A property's configuration; text that is not a JSON object counts as an empty one. */
export function readConfig(config: string | null | undefined): Record<string, unknown> {
  try {
    const value = JSON.parse(config ?? "");
    return value && typeof value === "object" && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

/** The row ids a relation value names; a value that is not a JSON array of texts names none. */
export function relationIds(value: string | undefined): string[] {
  try {
    const list = JSON.parse(value ?? "");
    return Array.isArray(list) ? list.filter((v): v is string => typeof v === "string") : [];
  } catch {
    return [];
  }
}

export type BoardGroup = { key: string; label: string | null; rows: CollectionRow[] };

/**
 * The board's columns: grouped by the first select or checkbox property, in
 * the order of each group's first row ("No value" for an empty value, label
 * null), or one group "Items" of every row without such a property.
 */
export function boardGroups(data: CollectionData): { by: CollectionProperty | null; groups: BoardGroup[] } {
  const by = data.properties.find((p) => p.propertyType === "select" || p.propertyType === "checkbox") ?? null;
  if (!by || data.rows.length === 0) return { by, groups: [{ key: "\u0000items", label: null, rows: [...data.rows] }] };
  const groups = new Map<string, BoardGroup>();
  for (const row of data.rows) {
    const value = row.values[by.id] ?? "";
    const key = value === "" ? "\u0000none" : value;
    let group = groups.get(key);
    if (!group) {
      group = { key, label: value === "" ? null : value, rows: [] };
      groups.set(key, group);
    }
    group.rows.push(row);
  }
  return { by, groups: [...groups.values()] };
}

export type PropertyDraft = {
  type: string;
  expression: string;
  relatedCollectionId: string;
  relationPropertyId: string;
  targetPropertyId: string;
  aggregation: string;
};

/** The config the property dialog writes; other types keep an existing config, or "{}" when new. */
export function propertyConfig(draft: PropertyDraft, existing: CollectionProperty | null): string {
  switch (draft.type) {
    case "formula":
      return JSON.stringify({ expression: draft.expression });
    case "relation":
      return JSON.stringify({ collectionId: draft.relatedCollectionId });
    case "rollup":
      return JSON.stringify({ relationPropertyId: draft.relationPropertyId, targetPropertyId: draft.targetPropertyId, aggregation: draft.aggregation });
    default:
      return existing ? existing.config : "{}";
  }
}
