// Where a floating menu goes next to its block: below when it fits, else
// where there is more room, always inside the window.
export type AnchorRect = { left: number; top: number; bottom: number };
export type MenuPlace = { left: number; top: number; height: number };

export function placeMenu(
  anchor: AnchorRect,
  width: number,
  maxHeight: number,
  viewport: { width: number; height: number } = { width: window.innerWidth, height: window.innerHeight },
): MenuPlace {
  const below = viewport.height - anchor.bottom - 8;
  const above = anchor.top - 8;
  const goesBelow = below >= Math.min(maxHeight, 240) || below >= above;
  const height = Math.min(maxHeight, Math.max(80, goesBelow ? below : above));
  const top = goesBelow ? anchor.bottom + 8 : anchor.top - height - 8;
  const left = Math.max(8, Math.min(anchor.left, viewport.width - width - 8));
  return { left, top, height };
}
