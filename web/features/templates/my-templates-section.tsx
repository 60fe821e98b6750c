"use client";

// The saved templates in the workspace home, to rename or delete.
import { PencilIcon, Trash2Icon } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { useFeedback } from "@/lib/feedback/feedback";
import { deleteUserTemplate, listUserTemplates, renameUserTemplate, sortByKind, type UserTemplate } from "./client";
import { TemplateKindIcon } from "./template-picker";

export function MyTemplatesSection() {
  const { t } = useTranslation("shell");
  const { t: common } = useTranslation("common");
  const feedback = useFeedback();
  const [list, setList] = useState<UserTemplate[] | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const loads = useRef(0);

  const reload = useCallback(async () => {
    const serial = ++loads.current;
    try {
      const found = await listUserTemplates();
      if (serial === loads.current) setList(sortByKind(Array.isArray(found) ? found : []));
    } catch (failure) {
      if (serial === loads.current) feedback.report(t("templates.loadError"), failure);
    }
  }, [feedback, t]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const rename = async (tpl: UserTemplate, text: string) => {
    setEditing(null);
    const name = text.trim();
    if (!name || name === tpl.name) return;
    try {
      await renameUserTemplate(tpl.id, name);
    } catch (failure) {
      feedback.report(t("templates.renameError"), failure);
      return;
    }
    await reload();
  };

  const remove = async (tpl: UserTemplate) => {
    const yes = await feedback.confirm({
      title: t("templates.confirmDelete.title"),
      body: t("templates.confirmDelete.body", { name: tpl.name }),
      confirmLabel: common("actions.delete"),
      destructive: true,
    });
    if (!yes) return;
    try {
      await deleteUserTemplate(tpl.id);
    } catch (failure) {
      feedback.report(t("templates.deleteError"), failure);
      return;
    }
    await reload();
  };

  return (
    <section data-my-templates="" className="mb-8">
      <h2 className="mb-2 text-sm font-medium">{t("templates.mine")}</h2>
      {list && list.length === 0 && <p className="text-xs text-muted-foreground">{t("templates.emptySection")}</p>}
      {list && list.length > 0 && (
        <ul className="flex flex-col gap-1">
          {list.map((tpl) => (
            <li key={tpl.id} data-my-template={tpl.id} className="flex items-center gap-2 rounded-md px-2 py-1 text-sm hover:bg-accent [&>svg]:size-4">
              <TemplateKindIcon kind={tpl.kind} />
              {editing === tpl.id ? (
                <NameInput tpl={tpl} label={t("templates.nameOf", { name: tpl.name })} onDone={(text) => void rename(tpl, text)} onCancel={() => setEditing(null)} />
              ) : (
                <span data-my-template-name="" className="min-w-0 flex-1 truncate">
                  {tpl.name}
                </span>
              )}
              <span className="text-xs text-muted-foreground">{t(`templates.kinds.${tpl.kind}`, tpl.kind)}</span>
              <Button variant="ghost" size="icon-xs" data-my-template-rename="" aria-label={t("templates.renameLabel", { name: tpl.name })} title={t("templates.rename")} onClick={() => setEditing(tpl.id)}>
                <PencilIcon />
              </Button>
              <Button variant="ghost" size="icon-xs" data-my-template-delete="" aria-label={t("templates.deleteLabel", { name: tpl.name })} title={t("templates.delete")} onClick={() => void remove(tpl)}>
                <Trash2Icon />
              </Button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function NameInput({ tpl, label, onDone, onCancel }: { tpl: UserTemplate; label: string; onDone: (text: string) => void; onCancel: () => void }) {
  const [text, setText] = useState(tpl.name);
  const cancelled = useRef(false);
  return (
    <input
      autoFocus
      data-my-template-input=""
      aria-label={label}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          e.currentTarget.blur();
        } else if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          cancelled.current = true;
          onCancel();
        }
      }}
      onBlur={() => {
        if (!cancelled.current) onDone(text);
      }}
      className="h-7 min-w-0 flex-1 rounded-sm border border-input bg-transparent px-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring/60"
    />
  );
}
