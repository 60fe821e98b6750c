"use client";

// The two changes the views make straight on an occurrence, delete and move,
// with the question about its series where it has one.
import { useMemo, useRef } from "react";
import { useTranslation } from "react-i18next";
import { useFeedback } from "@/lib/feedback/feedback";
import {
  deleteEvent,
  detachOccurrence,
  inSeries,
  seriesIdOf,
  seriesStartOf,
  shiftedEventUpdate,
  skipOccurrence,
  type StudyEvent,
  updateEvent,
} from "./client";
import type { EventActions } from "./slots";
import { useSubmitGuard } from "./submit-guard";

class SeriesNotLoaded extends Error {}

export function useEventActions(onChanged: () => Promise<void>, series: readonly StudyEvent[]): EventActions {
  const { t } = useTranslation("study");
  const feedback = useFeedback();
  const { busy, run: once } = useSubmitGuard();
  const seams = useRef({ t, feedback, onChanged, series });
  seams.current = { t, feedback, onChanged, series };

  return useMemo(() => {
    const run = (errorKey: string, work: () => Promise<unknown>): Promise<boolean> =>
      once(async () => {
        try {
          await work();
          try {
            await seams.current.onChanged();
          } catch {
            /* the hub reports its own load failures */
          }
          return true;
        } catch (failure) {
          const { t: tr, feedback: f } = seams.current;
          f.report(tr(errorKey), failure instanceof SeriesNotLoaded ? { message: tr("events.errors.seriesNotLoaded") } : failure);
          return false;
        }
      }, false);
    const scope = (occurrence: StudyEvent, change: "cancel" | "move") => {
      const { t: tr, feedback: f } = seams.current;
      const destructive = change === "cancel";
      return f.choose({
        title: tr(change === "cancel" ? "events.scope.cancelTitle" : "events.scope.moveTitle"),
        body: tr("events.scope.body", { title: occurrence.title }),
        choices: [
          { id: "one", label: tr("events.scope.one"), destructive },
          { id: "all", label: tr("events.scope.all"), destructive },
        ],
      });
    };

    const remove = async (occurrence: StudyEvent, cancellationReason: string | null = null): Promise<boolean> => {
      if (inSeries(occurrence)) {
        const which = await scope(occurrence, "cancel");
        if (which === "one") return run("events.errors.cancelSession", () => skipOccurrence(occurrence.id, seriesStartOf(occurrence), cancellationReason));
        if (which === "all") return run("events.errors.deleteSeries", () => deleteEvent(seriesIdOf(occurrence)));
        return false;
      }
      const { t: tr, feedback: f } = seams.current;
      const sure = await f.confirm({
        title: tr("events.confirmDelete.title", { title: occurrence.title }),
        body: tr(`events.confirmDelete.${occurrence.eventType}`, { title: occurrence.title }),
        destructive: true,
      });
      if (!sure) return false;
      return run("events.errors.delete", () => deleteEvent(occurrence.id));
    };

    const move = async (occurrence: StudyEvent, startsAt: number): Promise<boolean> => {
      const d = startsAt - occurrence.startsAt;
      if (d === 0) return false;
      if (!inSeries(occurrence)) return run("events.errors.move", () => updateEvent(shiftedEventUpdate(occurrence, d)));
      const which = await scope(occurrence, "move");
      if (which === "one") {
        const endsAt = occurrence.endsAt === null ? null : occurrence.endsAt + d;
        return run("events.errors.move", () => detachOccurrence(occurrence.id, seriesStartOf(occurrence), startsAt, endsAt));
      }
      if (which === "all") {
        return run("events.errors.moveSeries", async () => {
          const row = seams.current.series.find((s) => s.id === seriesIdOf(occurrence));
          if (!row) throw new SeriesNotLoaded();
          await updateEvent(shiftedEventUpdate(row, d));
        });
      }
      return false;
    };

    return { available: true, busy, remove, move };
  }, [busy, once]);
}
