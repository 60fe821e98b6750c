"use client";

// The menu beside the sidebar's new-page button: a blank page, a built-in
// template or one the user saved, both lists read again at every opening.
import { DatabaseIcon, FileIcon, FilesIcon, FileTextIcon } from "lucide-react";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { DropdownMenu, DropdownMenuContent, DropdownMenuGroup, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuTrigger } from "@/components/ui/dropdown-menu";
import { useFeedback } from "@/lib/feedback/feedback";
import type { TemplatePickerProps } from "@/features/shell/shell-actions";
import { type BuiltinTemplate, listBuiltinTemplates, listUserTemplates, sortByKind, type TemplateKind, type UserTemplate } from "./client";

export function TemplateKindIcon({ kind }: { kind: TemplateKind | string }) {
  if (kind === "subtree") return <FilesIcon aria-hidden />;
  if (kind === "database") return <DatabaseIcon aria-hidden />;
  return <FileTextIcon aria-hidden />;
}

export function TemplatePicker({ trigger, onBlank, onPick }: TemplatePickerProps) {
  const { t } = useTranslation("shell");
  const feedback = useFeedback();
  const [builtin, setBuiltin] = useState<BuiltinTemplate[]>([]);
  const [mine, setMine] = useState<UserTemplate[] | null>(null);
  const loads = useRef(0);

  // Each list shows as soon as it has loaded: one failing hides nothing of the other.
  const load = () => {
    const serial = ++loads.current;
    void Promise.allSettled([listBuiltinTemplates(), listUserTemplates()]).then(([b, u]) => {
      if (serial !== loads.current) return;
      if (b.status === "fulfilled") setBuiltin(sortByKind(Array.isArray(b.value) ? b.value : []));
      if (u.status === "fulfilled") setMine(sortByKind(Array.isArray(u.value) ? u.value : []));
      const failed = b.status === "rejected" ? b : u.status === "rejected" ? u : null;
      if (failed) feedback.report(t("templates.loadError"), failed.reason);
    });
  };

  return (
    <DropdownMenu onOpenChange={(open) => open && load()}>
      <DropdownMenuTrigger render={trigger} title={t("templates.fromTemplate")} />
      <DropdownMenuContent data-template-menu="" className="w-72">
        <DropdownMenuItem data-template-blank="" onClick={onBlank}>
          <FileIcon aria-hidden />
          {t("templates.blank")}
        </DropdownMenuItem>
        {builtin.length > 0 && (
          <>
            <DropdownMenuSeparator />
            <DropdownMenuGroup>
              <DropdownMenuLabel>{t("templates.builtin")}</DropdownMenuLabel>
              {builtin.map((tpl) => (
                <DropdownMenuItem key={tpl.id} data-template-choice={`builtin:${tpl.id}`} title={tpl.description} onClick={() => onPick({ source: "builtin", id: tpl.id })}>
                  <TemplateKindIcon kind={tpl.kind} />
                  <span className="flex-1 truncate">{tpl.name}</span>
                  <span className="text-xs text-muted-foreground">{t(`templates.kinds.${tpl.kind}`, tpl.kind)}</span>
                </DropdownMenuItem>
              ))}
            </DropdownMenuGroup>
          </>
        )}
        {mine && (
          <>
            <DropdownMenuSeparator />
            <DropdownMenuGroup>
              <DropdownMenuLabel>{t("templates.mine")}</DropdownMenuLabel>
              {mine.length === 0 && <p className="px-2 py-1.5 text-xs text-muted-foreground">{t("templates.noneSaved")}</p>}
              {mine.map((tpl) => (
                <DropdownMenuItem key={tpl.id} data-template-choice={`user:${tpl.id}`} onClick={() => onPick({ source: "user", id: tpl.id })}>
                  <TemplateKindIcon kind={tpl.kind} />
                  <span className="flex-1 truncate">{tpl.name}</span>
                  <span className="text-xs text-muted-foreground">{t(`templates.kinds.${tpl.kind}`, tpl.kind)}</span>
                </DropdownMenuItem>
              ))}
            </DropdownMenuGroup>
          </>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
