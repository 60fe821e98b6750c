"use client";

// The planning's view state as a hook: the layout (kept for the next visit),
// the day its range is built around and the selected day.
import { useMemo, useReducer } from "react";
import {
  initialPlanningView,
  type PlanningLayout,
  type PlanningView,
  planningViewReducer,
  readPlanningLayout,
  storePlanningLayout,
  takePendingPlanningDate,
} from "./planning-model";

export type PlanningViewActions = {
  changeLayout: (layout: PlanningLayout) => void;
  goToday: () => void;
  step: (direction: -1 | 1) => void;
  selectDay: (day: number) => void;
};

export function usePlanningView(): [PlanningView, PlanningViewActions] {
  const [view, dispatch] = useReducer(planningViewReducer, null, () => initialPlanningView(readPlanningLayout(), takePendingPlanningDate(), Date.now()));
  const actions = useMemo<PlanningViewActions>(
    () => ({
      changeLayout: (layout) => {
        dispatch({ type: "layout", layout });
        storePlanningLayout(layout);
      },
      goToday: () => dispatch({ type: "today", now: Date.now() }),
      step: (direction) => dispatch({ type: "step", direction, now: Date.now() }),
      selectDay: (day) => dispatch({ type: "select", day }),
    }),
    [],
  );
  return [view, actions];
}
