"use client";

// Adds a property to a collection or edits one, with the configuration of
// formulas, relations and rollups.
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { useFeedback } from "@/lib/feedback/feedback";
import {
  AGGREGATIONS,
  addCollectionProperty,
  type CollectionData,
  type CollectionProperty,
  type CollectionView,
  getCollection,
  PROPERTY_TYPES,
  type PropertyDraft,
  propertyConfig,
  readConfig,
  updateCollectionProperty,
} from "./client";

export type PropertyDialogProps = {
  data: CollectionData;
  collections: CollectionView[];
  /** The property edited, or null for a new one. */
  property: CollectionProperty | null;
  onClose: () => void;
  onSaved: () => void;
};

const text = (v: unknown) => (typeof v === "string" ? v : "");
const field = "h-9 w-full rounded-md border border-input bg-transparent px-3 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring/60";

function Choice(props: { label: string; mark: string; value: string; options: readonly { id: string; name: string }[]; onChange: (value: string) => void }) {
  return (
    <label className="flex flex-col gap-1">
      {props.label}
      <select data-property-choice={props.mark} className={field} value={props.value} onChange={(e) => props.onChange(e.target.value)}>
        {props.options.map((o) => (
          <option key={o.id} value={o.id}>
            {o.name}
          </option>
        ))}
      </select>
    </label>
  );
}

export function initialDraft(data: CollectionData, collections: CollectionView[], property: CollectionProperty | null): PropertyDraft & { name: string } {
  const config = readConfig(property?.config);
  const otherCollection = collections.find((c) => c.id !== data.collection.id)?.id;
  const firstRelation = data.properties.find((p) => p.propertyType === "relation")?.id;
  return {
    name: property?.name ?? "",
    type: property?.propertyType ?? "text",
    expression: text(config.expression),
    relatedCollectionId: text(config.collectionId) || otherCollection || data.collection.id,
    relationPropertyId: text(config.relationPropertyId) || firstRelation || "",
    targetPropertyId: text(config.targetPropertyId),
    aggregation: text(config.aggregation) || "sum",
  };
}

export function PropertyDialog({ data, collections, property, onClose, onSaved }: PropertyDialogProps) {
  const { t } = useTranslation("database");
  const { t: common } = useTranslation("common");
  const feedback = useFeedback();
  const [draft, setDraft] = useState(() => {
    const d = initialDraft(data, collections, property);
    return { ...d, name: property ? d.name : t("property.newName") };
  });
  const [targets, setTargets] = useState<CollectionProperty[]>([]);
  const [busy, setBusy] = useState(false);
  const nameRef = useRef<HTMLInputElement>(null);
  const set = (patch: Partial<typeof draft>) => setDraft((d) => ({ ...d, ...patch }));
  const relations = useMemo(() => data.properties.filter((p) => p.propertyType === "relation"), [data.properties]);

  useEffect(() => {
    const frame = requestAnimationFrame(() => nameRef.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, []);

  // The rollup's targets: the properties of the collection its relation points to.
  const relation = relations.find((p) => p.id === draft.relationPropertyId);
  const targetCollection = relation ? text(readConfig(relation.config).collectionId) : draft.relatedCollectionId;
  useEffect(() => {
    if (draft.type !== "rollup" || !targetCollection) return;
    let live = true;
    getCollection(targetCollection).then(
      (found) => {
        if (!live) return;
        const list = found?.properties ?? [];
        setTargets(list);
        setDraft((d) => (list.some((p) => p.id === d.targetPropertyId) ? d : { ...d, targetPropertyId: list[0]?.id ?? "" }));
      },
      (failure) => {
        if (!live) return;
        setTargets([]);
        feedback.report(t("property.targetsError"), failure);
      },
    );
    return () => {
      live = false;
    };
  }, [draft.type, targetCollection, feedback, t]);

  const save = async () => {
    if (busy) return;
    setBusy(true);
    const config = propertyConfig(draft, property);
    try {
      if (property) await updateCollectionProperty(property.id, draft.name.trim() || property.name, config);
      else await addCollectionProperty(data.collection.id, draft.name.trim() || t("property.fallbackName"), draft.type, config);
    } catch (failure) {
      feedback.report(t(property ? "property.saveError" : "property.addError"), failure);
      setBusy(false);
      return;
    }
    onClose();
    onSaved();
  };

  return (
    <Dialog open onOpenChange={(open) => !open && !busy && onClose()} disablePointerDismissal={busy}>
      <DialogContent data-property-dialog="" className="max-w-md">
        <DialogHeader>
          <DialogTitle>{t(property ? "property.editTitle" : "property.addTitle")}</DialogTitle>
        </DialogHeader>
        <form
          className="flex flex-col gap-3 text-sm"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <label className="flex flex-col gap-1">
            {t("property.name")}
            <input ref={nameRef} data-property-name="" className={field} value={draft.name} onChange={(e) => set({ name: e.target.value })} />
          </label>
          {property ? (
            <p data-property-type="">
              {t("property.typeFixed")} {t(`propertyTypes.${property.propertyType}`, property.propertyType)}
            </p>
          ) : (
            <label className="flex flex-col gap-1">
              {t("property.type")}
              <select data-property-type="" className={field} value={draft.type} onChange={(e) => set({ type: e.target.value })}>
                {PROPERTY_TYPES.map((type) => (
                  <option key={type} value={type}>
                    {t(`propertyTypes.${type}`)}
                  </option>
                ))}
              </select>
            </label>
          )}
          {draft.type === "formula" && (
            <label className="flex flex-col gap-1">
              {t("property.expression")}
              <input data-property-expression="" className={`${field} font-mono`} placeholder="Price * Quantity" value={draft.expression} onChange={(e) => set({ expression: e.target.value })} />
            </label>
          )}
          {draft.type === "relation" && (
            <Choice label={t("property.relatedDatabase")} mark="related" value={draft.relatedCollectionId} options={collections} onChange={(v) => set({ relatedCollectionId: v })} />
          )}
          {draft.type === "rollup" && (
            <>
              <Choice label={t("property.relation")} mark="relation" value={draft.relationPropertyId} options={relations} onChange={(v) => set({ relationPropertyId: v })} />
              <Choice label={t("property.target")} mark="target" value={draft.targetPropertyId} options={targets} onChange={(v) => set({ targetPropertyId: v })} />
              <Choice
                label={t("property.aggregation")}
                mark="aggregation"
                value={draft.aggregation}
                options={AGGREGATIONS.map((a) => ({ id: a, name: a }))}
                onChange={(v) => set({ aggregation: v })}
              />
            </>
          )}
          <DialogFooter>
            <Button variant="outline" disabled={busy} onClick={onClose}>
              {common("actions.cancel")}
            </Button>
            <Button type="submit" data-property-save="" disabled={busy}>
              {t("property.save")}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
