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

/** Escape closes a menu of buttons; the arrows move the focus through its enabled ones, wrapping around. */
export function menuKeyDown(
  box: HTMLElement | null,
  event: { key: string; preventDefault(): void },
  onClose: () => void,
): void {
  const buttons = Array.from(box?.querySelectorAll<HTMLButtonElement>("button:not(:disabled)") ?? []);
  const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
  if (event.key === "Escape") {
    event.preventDefault();
    onClose();
  } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
    event.preventDefault();
    buttons[(at + (event.key === "ArrowDown" ? 1 : -1) + buttons.length) % buttons.length]?.focus();
  }
}
