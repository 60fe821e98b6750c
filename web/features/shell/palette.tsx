"use client";

import { Command as Cmdk } from "cmdk";
import { DatabaseIcon, FileTextIcon, GraduationCapIcon, LayoutDashboardIcon, MicIcon } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { CommandEmpty, CommandGroup, CommandInput, CommandItem, CommandList } from "@/components/ui/command";
import type { Feedback } from "@/lib/feedback/feedback";
import { t as translate } from "@/lib/i18n";
import { invokeCommand } from "@/lib/invoke";
import { type PageRecord, recentPages } from "@/lib/pages";
import type { Workspace } from "./main-start";
import { PageTypeIcon, PdfIcon } from "./page-tree";
import { workspaceDisplayName } from "./workspaces";

export type SearchHit = {
  entityType: string;
  entityId: string;
  workspaceId: string;
  title: string;
  excerpt: string;
  audioDestination?: { pageId: string; audioBlockId: string; offsetMs: number };
};

export const SEARCH_PAUSE_MS = 150;

export function searchEverything(query: string, workspaceId: string | null): Promise<SearchHit[]> {
  return invokeCommand<SearchHit[]>("search_everything", { query, workspaceId });
}

export type AudioSeekRequest = { pageId: string; audioBlockId: string; offsetMs: number };
let pendingSeek: AudioSeekRequest | null = null;
const seekListeners = new Set<(r: AudioSeekRequest | null) => void>();
export function requestAudioSeek(request: AudioSeekRequest): void {
  pendingSeek = request;
  for (const l of seekListeners) l(request);
}
export function pendingAudioSeek(): AudioSeekRequest | null {
  return pendingSeek;
}
/** Follows new seek requests; the players subscribe. */
export function onAudioSeek(listener: (request: AudioSeekRequest | null) => void): () => void {
  seekListeners.add(listener);
  return () => {
    seekListeners.delete(listener);
  };
}
/** A player took the request; a newer one stays. */
export function clearAudioSeek(request: AudioSeekRequest): void {
  if (pendingSeek !== request) return;
  pendingSeek = null;
  for (const l of seekListeners) l(null);
}

/**
 * The debounced search of the palette: a query runs once it stood still for
 * the pause, and only the newest query's answer is taken.
 */
export function createPaletteSearch(
  run: (query: string) => Promise<SearchHit[]>,
  show: (state: { hits?: SearchHit[]; searching: boolean; failure?: unknown }) => void,
  pause = SEARCH_PAUSE_MS,
) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let generation = 0;
  return {
    change(text: string) {
      generation++;
      if (timer) clearTimeout(timer);
      timer = undefined;
      const query = text.trim();
      if (!query) {
        show({ hits: [], searching: false });
        return;
      }
      show({ searching: true });
      const mine = generation;
      timer = setTimeout(() => {
        timer = undefined;
        run(query).then(
          (hits) => {
            if (mine === generation) show({ hits: Array.isArray(hits) ? hits : [], searching: false });
          },
          (failure) => {
            if (mine === generation) show({ searching: false, failure });
          },
        );
      }, pause);
    },
    /** Drops whatever is still on its way. */
    cancel() {
      generation++;
      if (timer) clearTimeout(timer);
      timer = undefined;
    },
  };
}

function HitIcon({ type }: { type: string }) {
  if (type === "audio_segment") return <MicIcon />;
  if (type === "collection_row") return <DatabaseIcon />;
  if (type === "assignment") return <GraduationCapIcon />;
  if (type === "pdf") return <PdfIcon />;
  return <FileTextIcon />;
}

const KNOWN_TYPES = new Set(["page", "pdf", "assignment", "collection_row", "audio_segment"]);

export type PaletteProps = {
  open: boolean;
  onClose: () => void;
  workspaceId: string | undefined;
  workspaces: readonly Workspace[];
  pages: readonly PageRecord[];
  openWorkspace: (id: string) => void;
  openPage: (page: { id: string; workspaceId: string }) => void;
  feedback: Pick<Feedback, "notify" | "report">;
};

export function CommandPalette(props: PaletteProps) {
  const { t } = useTranslation("shell");
  const [query, setQuery] = useState("");
  const [hits, setHits] = useState<SearchHit[]>([]);
  const [searching, setSearching] = useState(false);
  const propsRef = useRef(props);
  propsRef.current = props;
  const search = useRef<ReturnType<typeof createPaletteSearch> | null>(null);
  if (!search.current) {
    search.current = createPaletteSearch(
      (q) => searchEverything(q, propsRef.current.workspaceId ?? null),
      (state) => {
        if (state.hits) setHits(state.hits);
        setSearching(state.searching);
        if (state.failure !== undefined) propsRef.current.feedback.report(translate("shell:palette.searchFailed"), state.failure);
      },
    );
  }

  useEffect(() => {
    if (props.open) {
      setQuery("");
      setHits([]);
      setSearching(false);
    } else search.current?.cancel();
  }, [props.open]);
  useEffect(() => () => search.current?.cancel(), []);

  const changeQuery = (text: string) => {
    setQuery(text);
    search.current!.change(text);
  };

  const choose = async (hit: SearchHit) => {
    const p = propsRef.current;
    if (hit.entityType === "audio_segment") {
      try {
        const fresh = await searchEverything(query.trim(), p.workspaceId ?? null);
        const same = fresh.find(
          (h) =>
            h.entityType === hit.entityType &&
            h.entityId === hit.entityId &&
            h.excerpt === hit.excerpt &&
            h.audioDestination?.pageId === hit.audioDestination?.pageId &&
            h.audioDestination?.audioBlockId === hit.audioDestination?.audioBlockId,
        );
        if (!same?.audioDestination) {
          setHits((list) => list.filter((h) => h !== hit));
          p.feedback.notify(t("palette.staleAudio"), "error");
          return;
        }
        const page = await invokeCommand<PageRecord>("get_page", { pageId: same.audioDestination.pageId });
        requestAudioSeek(same.audioDestination);
        p.openPage(page);
        p.onClose();
      } catch (failure) {
        p.feedback.report(t("palette.searchFailed"), failure);
      }
      return;
    }
    const page = p.pages.find((pg) => pg.id === hit.entityId);
    if (page) p.openPage(page);
    else if (p.workspaces.some((w) => w.id === hit.workspaceId)) p.openWorkspace(hit.workspaceId);
    p.onClose();
  };

  const recent = useMemo(() => (props.open ? recentPages(props.pages, 10) : []), [props.open, props.pages]);

  return (
    <Cmdk.Dialog
      open={props.open}
      onOpenChange={(open) => {
        if (!open) props.onClose();
      }}
      label={t("palette.title")}
      shouldFilter={false}
      loop
      data-slot="command"
      overlayClassName="fixed inset-0 z-50 bg-black/50"
      contentClassName="fixed top-[12vh] left-1/2 z-50 w-[calc(100%-2rem)] max-w-[42rem] -translate-x-1/2 overflow-hidden rounded-lg border border-border bg-popover text-popover-foreground shadow-xl"
    >
      <span className="sr-only" id="palette-description">
        {t("palette.placeholder")}
      </span>
      <CommandInput value={query} onValueChange={changeQuery} placeholder={t("palette.placeholder")} aria-label={t("palette.title")} autoFocus>
        <kbd className="rounded border border-border px-1.5 text-[10px] text-muted-foreground">{t("palette.escape")}</kbd>
      </CommandInput>
      <CommandList className="max-h-[60vh]" data-palette-list="">
        {query !== "" ? (
          <>
            <CommandGroup heading={searching ? t("palette.searching") : t("palette.results", { count: hits.length })}>
              {hits.map((hit, i) => (
                <CommandItem
                  key={`${hit.entityType}:${hit.entityId}:${i}`}
                  value={`${hit.entityType}:${hit.entityId}:${i}`}
                  onSelect={() => void choose(hit)}
                  data-hit-type={hit.entityType}
                >
                  <HitIcon type={hit.entityType} />
                  <span className="flex min-w-0 flex-1 flex-col">
                    <span className="truncate">{hit.title || t("untitled")}</span>
                    {hit.excerpt && <span className="line-clamp-2 text-xs text-muted-foreground">{hit.excerpt}</span>}
                  </span>
                  <span data-slot="badge" className="rounded border border-border px-1.5 text-[10px] text-muted-foreground">
                    {KNOWN_TYPES.has(hit.entityType) ? t(`palette.resultTypes.${hit.entityType}`) : hit.entityType}
                  </span>
                </CommandItem>
              ))}
            </CommandGroup>
            {!searching && hits.length === 0 && <CommandEmpty>{t("palette.noMatch", { query })}</CommandEmpty>}
          </>
        ) : (
          <>
            <CommandGroup heading={t("palette.workspaces")}>
              {props.workspaces.map((w) => (
                <CommandItem
                  key={w.id}
                  value={`workspace:${w.id}`}
                  onSelect={() => {
                    props.openWorkspace(w.id);
                    props.onClose();
                  }}
                >
                  {w.kind === "study" ? <GraduationCapIcon /> : <LayoutDashboardIcon />}
                  {workspaceDisplayName(w, t)}
                </CommandItem>
              ))}
            </CommandGroup>
            {recent.length > 0 && (
              <CommandGroup heading={t("palette.recentlyOpened")}>
                {recent.map((page) => (
                  <CommandItem
                    key={page.id}
                    value={`page:${page.id}`}
                    onSelect={() => {
                      props.openPage(page);
                      props.onClose();
                    }}
                  >
                    <PageTypeIcon type={page.pageType} />
                    <span className="flex-1 truncate">{page.title || t("untitled")}</span>
                    <span className="text-xs text-muted-foreground">{t(`pageTypes.${page.pageType}`, page.pageType)}</span>
                  </CommandItem>
                ))}
              </CommandGroup>
            )}
          </>
        )}
      </CommandList>
    </Cmdk.Dialog>
  );
}
