"use client";

// One collection as a table, board, gallery or list. Every change is sent at
// once and the collection is read again after it.
import { KanbanIcon, LayoutGridIcon, ListIcon, PencilIcon, PlusIcon, TableIcon, Trash2Icon } from "lucide-react";
import { type ReactNode, useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { useFeedback } from "@/lib/feedback/feedback";
import { SaveTemplateDialog } from "@/features/templates/save-template-dialog";
import { cn } from "@/lib/utils";
import {
  addCollectionRow,
  boardGroups,
  type CollectionData,
  type CollectionProperty,
  type CollectionRow,
  type CollectionView,
  deleteCollectionProperty,
  deleteCollectionRow,
  getCollection,
  listCollections,
  readConfig,
  relationIds,
  setCollectionValue,
  updateCollection,
  updateCollectionRow,
  VIEW_TYPES,
  type ViewType,
} from "./client";
import { PropertyDialog } from "./property-dialog";

const VIEW_ICONS: Record<ViewType, ReactNode> = {
  table: <TableIcon />,
  board: <KanbanIcon />,
  gallery: <LayoutGridIcon />,
  list: <ListIcon />,
};

type Editing = { property: CollectionProperty | null } | null;

type Actions = {
  data: CollectionData;
  renameRow: (row: CollectionRow, title: string) => void;
  deleteRow: (row: CollectionRow) => void;
  setValue: (row: CollectionRow, property: CollectionProperty, value: string) => void;
  editProperty: (property: CollectionProperty) => void;
  deleteProperty: (property: CollectionProperty) => void;
  reportRelated: (failure: unknown) => void;
};

export function CollectionPanel({ collectionId }: { collectionId: string }) {
  const { t } = useTranslation("database");
  const feedback = useFeedback();
  const [data, setData] = useState<CollectionData | null>(null);
  const [collections, setCollections] = useState<CollectionView[]>([]);
  const [failed, setFailed] = useState(false);
  const [editing, setEditing] = useState<Editing>(null);
  const [savingTemplate, setSavingTemplate] = useState(false);
  const [name, setName] = useState("");
  const [viewType, setViewType] = useState<string>("table");
  const loads = useRef(0);

  const load = useCallback(async () => {
    const serial = ++loads.current;
    try {
      const found = await getCollection(collectionId);
      const all = await listCollections(found.collection.workspaceId);
      if (serial !== loads.current) return;
      setData(found);
      setCollections(Array.isArray(all) ? all : []);
      setName(found.collection.name);
      setViewType(found.collection.viewType);
      setFailed(false);
    } catch (failure) {
      if (serial !== loads.current) return;
      setFailed(true);
      feedback.report(t("view.loadError"), failure);
    }
  }, [collectionId, feedback, t]);

  useEffect(() => {
    setData(null);
    void load();
  }, [load]);

  // Sends a change, then reads the collection again; a failure is reported and the view kept.
  const change = useCallback(
    async (run: () => Promise<unknown>, failureKey: string, reload = true) => {
      try {
        await run();
      } catch (failure) {
        feedback.report(t(failureKey), failure);
        return;
      }
      if (reload) await load();
    },
    [feedback, load, t],
  );

  if (!data) {
    return (
      <div data-collection-panel={collectionId} className="rounded-lg border border-border p-4 text-sm text-muted-foreground">
        {failed ? t("view.loadFailed") : t("view.loading")}
      </div>
    );
  }

  const actions: Actions = {
    data,
    renameRow: (row, title) => void change(() => updateCollectionRow(row.id, title), "errors.renameRow"),
    deleteRow: async (row) => {
      const title = row.title || t("view.untitledRow");
      const yes = await feedback.confirm({
        title: t("rows.confirmDelete.title"),
        body: t("rows.confirmDelete.body", { title }),
        confirmLabel: t("rows.confirmDelete.confirm"),
        destructive: true,
      });
      if (yes) await change(() => deleteCollectionRow(row.id), "errors.deleteRow");
    },
    setValue: (row, property, value) => void change(() => setCollectionValue(row.id, property.id, value), "errors.setValue"),
    editProperty: (property) => setEditing({ property }),
    deleteProperty: async (property) => {
      const yes = await feedback.confirm({
        title: t("property.confirmDelete.title"),
        body: t("property.confirmDelete.body", { name: property.name }),
        confirmLabel: t("property.confirmDelete.confirm"),
        destructive: true,
      });
      if (yes) await change(() => deleteCollectionProperty(property.id), "errors.deleteProperty");
    },
    reportRelated: (failure) => feedback.report(t("errors.relatedRows"), failure),
  };

  const saveName = () => {
    const stored = name.trim() || t("view.untitledDatabase");
    setName(stored);
    void change(() => updateCollection(data.collection.id, stored, viewType), "errors.rename", false);
  };
  const pickView = (next: ViewType) => {
    setViewType(next);
    void change(() => updateCollection(data.collection.id, name.trim() || t("view.untitledDatabase"), next), "errors.changeView", false);
  };

  return (
    <div data-collection-panel={collectionId} data-collection-view={viewType} className="flex flex-col gap-3 rounded-lg border border-border p-3">
      <div className="flex flex-wrap items-center gap-2">
        <input
          data-collection-name=""
          aria-label={t("view.name")}
          value={name}
          onChange={(e) => setName(e.target.value)}
          onBlur={saveName}
          className="min-w-0 flex-1 bg-transparent text-base font-semibold outline-none"
        />
        <div data-export-ignore="" role="group" className="flex items-center gap-0.5 rounded-md border border-border p-0.5">
          {VIEW_TYPES.map((type) => (
            <Button
              key={type}
              variant="ghost"
              size="icon-xs"
              data-view-type={type}
              aria-pressed={viewType === type}
              aria-label={t(`viewTypes.${type}`)}
              title={t(`viewTypes.${type}`)}
              onClick={() => pickView(type)}
              className={cn(viewType === type && "bg-accent")}
            >
              {VIEW_ICONS[type]}
            </Button>
          ))}
        </div>
        <Button data-export-ignore="" variant="outline" size="sm" data-add-property="" onClick={() => setEditing({ property: null })}>
          <PlusIcon />
          {t("view.addProperty")}
        </Button>
        <Button data-export-ignore="" variant="outline" size="sm" data-add-row="" onClick={() => void change(() => addCollectionRow(data.collection.id, t("view.untitledRow")), "errors.addRow")}>
          <PlusIcon />
          {t("view.newRow")}
        </Button>
        <Button data-export-ignore="" variant="ghost" size="sm" data-collection-template="" onClick={() => setSavingTemplate(true)}>
          {t("view.saveAsTemplate")}
        </Button>
      </div>
      {viewType === "board" ? <BoardView {...actions} /> : viewType === "gallery" ? <GalleryView {...actions} /> : viewType === "list" ? <ListView {...actions} /> : <TableView {...actions} />}
      {editing && (
        <PropertyDialog data={data} collections={collections} property={editing.property} onClose={() => setEditing(null)} onSaved={() => void load()} />
      )}
      {savingTemplate && <SaveTemplateDialog source={{ collectionId: data.collection.id }} defaultName={data.collection.name} onClose={() => setSavingTemplate(false)} />}
    </div>
  );
}

/** A row's title, saved untrimmed when the field is left. */
function TitleField({ row, onSave, className }: { row: CollectionRow; onSave: (title: string) => void; className?: string }) {
  const { t } = useTranslation("database");
  const [title, setTitle] = useState(row.title);
  useEffect(() => setTitle(row.title), [row.title]);
  return (
    <input
      data-row-title={row.id}
      aria-label={t("rows.nameFor", { title: row.title })}
      value={title}
      onChange={(e) => setTitle(e.target.value)}
      onBlur={() => onSave(title)}
      className={cn("min-w-0 w-full bg-transparent outline-none", className)}
    />
  );
}

function DeleteRowButton({ row, onDelete }: { row: CollectionRow; onDelete: (row: CollectionRow) => void }) {
  const { t } = useTranslation("database");
  return (
    <Button
      data-export-ignore=""
      variant="ghost"
      size="icon-xs"
      data-delete-row={row.id}
      aria-label={t("rows.deleteLabel", { title: row.title })}
      title={t("rows.delete")}
      onClick={() => onDelete(row)}
      className="opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
    >
      <Trash2Icon />
    </Button>
  );
}

export function CollectionCell({ row, property, onValue, onRelatedFailure }: { row: CollectionRow; property: CollectionProperty; onValue: (value: string) => void; onRelatedFailure: (failure: unknown) => void }) {
  const { t } = useTranslation("database");
  const stored = row.values[property.id] ?? "";
  const [text, setText] = useState(stored);
  useEffect(() => setText(stored), [stored]);
  const field = "w-full min-w-0 bg-transparent px-1 outline-none";
  switch (property.propertyType) {
    case "formula":
    case "rollup":
      return <span data-cell-computed={property.id}>{row.computed[property.id] || t("view.empty")}</span>;
    case "checkbox":
      return (
        <input
          type="checkbox"
          data-cell={property.id}
          aria-label={t("cells.value", { name: property.name })}
          checked={stored === "true"}
          onChange={(e) => onValue(e.target.checked ? "true" : "false")}
        />
      );
    case "relation":
      return <RelationCell property={property} stored={stored} onValue={onValue} onFailure={onRelatedFailure} />;
    default:
      return (
        <input
          data-cell={property.id}
          type={property.propertyType === "number" ? "number" : property.propertyType === "date" ? "date" : "text"}
          aria-label={t("cells.value", { name: property.name })}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onBlur={() => onValue(text)}
          className={field}
        />
      );
  }
}

function RelationCell({ property, stored, onValue, onFailure }: { property: CollectionProperty; stored: string; onValue: (value: string) => void; onFailure: (failure: unknown) => void }) {
  const { t } = useTranslation("database");
  const related = readConfig(property.config).collectionId;
  const [rows, setRows] = useState<CollectionRow[]>([]);
  useEffect(() => {
    if (typeof related !== "string" || !related) return;
    let live = true;
    getCollection(related).then(
      (found) => live && setRows(found?.rows ?? []),
      (failure) => {
        if (!live) return;
        setRows([]);
        onFailure(failure);
      },
    );
    return () => {
      live = false;
    };
  }, [related]); // eslint-disable-line react-hooks/exhaustive-deps
  const chosen = relationIds(stored);
  return (
    <select
      multiple
      data-cell={property.id}
      aria-label={t("cells.related", { name: property.name })}
      value={chosen}
      onChange={(e) => onValue(JSON.stringify(Array.from(e.target.selectedOptions, (o) => o.value)))}
      className="w-full min-w-0 bg-transparent text-sm"
    >
      {rows.map((r) => (
        <option key={r.id} value={r.id}>
          {r.title}
        </option>
      ))}
    </select>
  );
}

function TableView({ data, renameRow, deleteRow, setValue, editProperty, deleteProperty, reportRelated }: Actions) {
  const { t } = useTranslation("database");
  return (
    <div className="overflow-x-auto">
      <table data-collection-table="" className="w-full border-collapse text-sm">
        <thead>
          <tr className="border-b border-border text-left text-xs text-muted-foreground">
            <th className="px-2 py-1 font-medium">{t("rows.name")}</th>
            {data.properties.map((p) => (
              <th key={p.id} data-property-header={p.id} className="group px-2 py-1 font-medium">
                <div className="flex items-center gap-1">
                  <span className="truncate text-foreground">{p.name}</span>
                  <span>{t(`propertyTypes.${p.propertyType}`, p.propertyType)}</span>
                  <Button data-export-ignore="" variant="ghost" size="icon-xs" data-edit-property={p.id} aria-label={t("property.edit")} title={t("property.edit")} onClick={() => editProperty(p)} className="opacity-0 group-hover:opacity-100 focus-visible:opacity-100">
                    <PencilIcon />
                  </Button>
                  <Button data-export-ignore="" variant="ghost" size="icon-xs" data-delete-property={p.id} aria-label={t("property.delete")} title={t("property.delete")} onClick={() => deleteProperty(p)} className="opacity-0 group-hover:opacity-100 focus-visible:opacity-100">
                    <Trash2Icon />
                  </Button>
                </div>
              </th>
            ))}
            <th className="w-8" />
          </tr>
        </thead>
        <tbody>
          {data.rows.map((row) => (
            <tr key={row.id} data-collection-row={row.id} className="group border-b border-border/60">
              <td className="px-2 py-1">
                <TitleField row={row} onSave={(title) => renameRow(row, title)} />
              </td>
              {data.properties.map((p) => (
                <td key={p.id} className="px-2 py-1">
                  <CollectionCell row={row} property={p} onValue={(v) => setValue(row, p, v)} onRelatedFailure={reportRelated} />
                </td>
              ))}
              <td className="w-8">
                <DeleteRowButton row={row} onDelete={deleteRow} />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function Card({ row, data, renameRow }: { row: CollectionRow; data: CollectionData; renameRow: Actions["renameRow"] }) {
  const { t } = useTranslation("database");
  return (
    <div data-collection-card={row.id} className="flex min-h-24 flex-col gap-1 rounded-md border border-border bg-card p-2 text-sm">
      <TitleField row={row} onSave={(title) => renameRow(row, title)} className="font-medium" />
      {data.properties.slice(0, 4).map((p) => (
        <div key={p.id} className="flex gap-2 text-xs">
          <span className="text-muted-foreground">{p.name}</span>
          <span className="truncate">{row.computed[p.id] || row.values[p.id] || t("view.empty")}</span>
        </div>
      ))}
    </div>
  );
}

function BoardView({ data, renameRow }: Actions) {
  const { t } = useTranslation("database");
  const { groups } = boardGroups(data);
  return (
    <div data-collection-board="" className="flex gap-3 overflow-x-auto pb-1">
      {groups.map((group) => {
        const label = group.key === "\u0000items" ? t("board.items") : group.label ?? t("board.noValue");
        return (
          <div key={group.key} data-board-group={label} className="flex w-64 shrink-0 flex-col gap-2 rounded-md bg-muted/50 p-2">
            <div className="flex items-center justify-between text-xs font-medium">
              <span>{label}</span>
              <span className="text-muted-foreground">{group.rows.length}</span>
            </div>
            {group.rows.map((row) => (
              <Card key={row.id} row={row} data={data} renameRow={renameRow} />
            ))}
          </div>
        );
      })}
    </div>
  );
}

function GalleryView({ data, renameRow }: Actions) {
  return (
    <div data-collection-gallery="" className="grid grid-cols-2 gap-3 xl:grid-cols-3">
      {data.rows.map((row) => (
        <Card key={row.id} row={row} data={data} renameRow={renameRow} />
      ))}
    </div>
  );
}

function ListView({ data, renameRow, deleteRow }: Actions) {
  return (
    <ul data-collection-list="" className="flex flex-col text-sm">
      {data.rows.map((row) => {
        const computed = data.properties.map((p) => row.computed[p.id]).filter((v) => v);
        return (
          <li key={row.id} data-collection-row={row.id} className="group flex items-center gap-2 border-b border-border/60 py-1">
            <TitleField row={row} onSave={(title) => renameRow(row, title)} className="flex-1" />
            {computed.length > 0 && <span className="text-xs text-muted-foreground">{computed.join(" · ")}</span>}
            <DeleteRowButton row={row} onDelete={deleteRow} />
          </li>
        );
      })}
    </ul>
  );
}
