"use client";

// An entry of the sheet menus.
import type { ReactNode } from "react";

export function MenuItem(p: { children: ReactNode; onClick: () => void; disabled?: boolean; destructive?: boolean }) {
  return (
    <button
      type="button"
      role="menuitem"
      disabled={p.disabled}
      onClick={p.onClick}
      className={`block w-full rounded-sm px-2 py-1.5 text-left hover:bg-accent disabled:pointer-events-none disabled:opacity-50 ${p.destructive ? "text-destructive" : ""}`}
    >
      {p.children}
    </button>
  );
}
