// Pure rules of the ink toolbar's controls: where the pen panel opens and
// how pen setting sliders step.
export type PanelPlacement = { side: "above" | "below"; left: number; width: number; maxHeight: number; top?: number; bottom?: number; arrow: number };

export function penPanelPlacement(
  anchor: { left: number; top: number; bottom: number; width: number },
  panel: { width: number; height: number },
  viewport: { width: number; height: number },
): PanelPlacement {
  const width = Math.min(panel.width, viewport.width - 16);
  const left = Math.max(8, Math.min(anchor.left, viewport.width - 8 - width));
  const below = viewport.height - anchor.bottom - 6 - 8;
  const above = anchor.top - 6 - 8;
  const side = panel.height > below && above > below ? "above" : "below";
  const arrow = Math.min(width - 14, Math.max(14, anchor.left + anchor.width / 2 - left));
  const maxHeight = Math.max(0, side === "above" ? above : below);
  return side === "above"
    ? { side, left, width, maxHeight, bottom: viewport.height - anchor.top + 6, arrow }
    : { side, left, width, maxHeight, top: anchor.bottom + 6, arrow };
}

export type PenSettingName = "sharpness" | "pressure" | "stabilization";

/** Sharpness and pressure snap to quarters; stabilization takes every whole number. */
export function snapPenSetting(setting: PenSettingName, value: number): number {
  if (!Number.isFinite(value)) return 0;
  if (setting === "stabilization") return Math.min(100, Math.max(0, Math.round(value)));
  return Math.min(100, Math.max(0, Math.round(value / 25) * 25));
}
