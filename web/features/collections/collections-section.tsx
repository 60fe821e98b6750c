"use client";

// The databases of a workspace's home: a tab per collection, creation and deletion.
import { PlusIcon, XIcon } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { useFeedback } from "@/lib/feedback/feedback";
import { cn } from "@/lib/utils";
import { type CollectionView, createCollection, deleteCollection, listCollections, VIEW_TYPES, type ViewType } from "./client";
import { CollectionPanel } from "./collection-panel";

/** The collection selected after a reload: the same one while it exists, else the first. */
export function keptSelection(list: readonly CollectionView[], selected: string | null): string | null {
  if (selected && list.some((c) => c.id === selected)) return selected;
  return list[0]?.id ?? null;
}

export function CollectionsSection({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation("database");
  const feedback = useFeedback();
  const [list, setList] = useState<CollectionView[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [busy, setBusy] = useState(true);
  const [failed, setFailed] = useState(false);
  const [creating, setCreating] = useState(false);
  const [lastView, setLastView] = useState<ViewType>("table");
  const selectedRef = useRef<string | null>(null);
  selectedRef.current = selected;
  const loads = useRef(0);

  const reload = useCallback(
    async (select?: string): Promise<boolean> => {
      const serial = ++loads.current;
      setBusy(true);
      try {
        const found = await listCollections(workspaceId);
        if (serial !== loads.current) return false;
        const next = Array.isArray(found) ? found : [];
        setList(next);
        setSelected(keptSelection(next, select ?? selectedRef.current));
        setFailed(false);
        return true;
      } catch (failure) {
        if (serial === loads.current) {
          setFailed(true);
          feedback.report(t("section.loadError"), failure);
        }
        return false;
      } finally {
        if (serial === loads.current) setBusy(false);
      }
    },
    [workspaceId, feedback, t],
  );

  useEffect(() => {
    setSelected(null);
    void reload();
  }, [reload]);

  const remove = async (c: CollectionView) => {
    const yes = await feedback.confirm({
      title: t("section.confirmDelete.title"),
      body: t("section.confirmDelete.body", { name: c.name }),
      confirmLabel: t("section.confirmDelete.confirm"),
      destructive: true,
    });
    if (!yes) return;
    try {
      await deleteCollection(c.id);
    } catch (failure) {
      feedback.report(t("section.deleteError"), failure);
      return;
    }
    await reload();
  };

  const shown = list.find((c) => c.id === selected);
  return (
    <section data-collections-section="" className="mb-8">
      <div className="mb-2 flex items-center justify-between">
        <h2 className="text-sm font-medium">{t("section.title")}</h2>
        <Button variant="outline" size="sm" data-new-collection="" disabled={busy} onClick={() => setCreating(true)}>
          <PlusIcon />
          {t("section.new")}
        </Button>
      </div>
      {list.length > 0 && (
        <div role="tablist" className="mb-2 flex flex-wrap gap-1">
          {list.map((c) => (
            <div key={c.id} className={cn("group flex items-center rounded-md border border-border text-sm", c.id === selected && "bg-accent font-medium")}>
              <button type="button" role="tab" aria-selected={c.id === selected} data-collection-tab={c.id} onClick={() => setSelected(c.id)} className="px-2 py-1">
                {c.name}
              </button>
              <button
                type="button"
                data-delete-collection={c.id}
                aria-label={t("section.deleteLabel", { name: c.name })}
                title={t("section.delete")}
                onClick={() => void remove(c)}
                className="mr-1 rounded-sm p-0.5 opacity-0 group-hover:opacity-100 focus-visible:opacity-100 hover:bg-background [&_svg]:size-3"
              >
                <XIcon />
              </button>
            </div>
          ))}
        </div>
      )}
      {busy && list.length === 0 ? (
        <p className="text-xs text-muted-foreground">{t("section.loading")}</p>
      ) : failed && list.length === 0 ? (
        <p className="text-xs text-destructive">{t("section.loadFailed")}</p>
      ) : shown ? (
        <CollectionPanel key={shown.id} collectionId={shown.id} />
      ) : (
        <button type="button" data-create-first-collection="" onClick={() => setCreating(true)} className="w-full rounded-lg border border-dashed border-border p-6 text-sm text-muted-foreground hover:bg-accent">
          {t("section.createFirst")}
        </button>
      )}
      {creating && (
        <CreateDialog
          initialView={lastView}
          onClose={() => setCreating(false)}
          onCreate={async (name, viewType) => {
            setLastView(viewType);
            const made = await createCollection(workspaceId, name, viewType);
            setCreating(false);
            await reload(made?.collection?.id);
          }}
        />
      )}
    </section>
  );
}

function CreateDialog({ initialView, onClose, onCreate }: { initialView: ViewType; onClose: () => void; onCreate: (name: string, viewType: ViewType) => Promise<void> }) {
  const { t } = useTranslation("database");
  const { t: common } = useTranslation("common");
  const feedback = useFeedback();
  const [name, setName] = useState(() => t("view.untitledDatabase"));
  const [viewType, setViewType] = useState<ViewType>(initialView);
  const [busy, setBusy] = useState(false);
  const nameRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      nameRef.current?.focus();
      nameRef.current?.select();
    });
    return () => cancelAnimationFrame(frame);
  }, []);
  const submit = async () => {
    if (busy) return;
    setBusy(true);
    try {
      await onCreate(name.trim() || t("view.untitledDatabase"), viewType);
    } catch (failure) {
      feedback.report(t("section.createError"), failure);
      setBusy(false);
    }
  };
  return (
    <Dialog open onOpenChange={(open) => !open && !busy && onClose()} disablePointerDismissal={busy}>
      <DialogContent data-create-collection-dialog="" showCloseButton={!busy} className="max-w-sm">
        <DialogHeader>
          <DialogTitle>{t("section.new")}</DialogTitle>
        </DialogHeader>
        <form
          className="flex flex-col gap-3 text-sm"
          onSubmit={(e) => {
            e.preventDefault();
            void submit();
          }}
        >
          <label className="flex flex-col gap-1">
            {t("view.name")}
            <input ref={nameRef} data-new-collection-name="" value={name} onChange={(e) => setName(e.target.value)} className="h-9 rounded-md border border-input bg-transparent px-3 outline-none focus-visible:ring-2 focus-visible:ring-ring/60" />
          </label>
          <fieldset className="flex flex-col gap-1">
            <legend className="mb-1">{t("section.initialView")}</legend>
            <div className="flex gap-1">
              {VIEW_TYPES.map((type) => (
                <Button key={type} variant={viewType === type ? "default" : "outline"} size="sm" data-new-collection-view={type} aria-pressed={viewType === type} onClick={() => setViewType(type)}>
                  {t(`viewTypes.${type}`)}
                </Button>
              ))}
            </div>
          </fieldset>
          <DialogFooter>
            <Button variant="outline" disabled={busy} onClick={onClose}>
              {common("actions.cancel")}
            </Button>
            <Button type="submit" data-new-collection-create="" disabled={busy}>
              {busy ? t("section.creating") : common("actions.create")}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
