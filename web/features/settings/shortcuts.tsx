"use client";

// The list of keyboard shortcuts, shown in the settings dialog and in the
// Help menu's dialog. It only documents them: each area handles its own.
import { useTranslation } from "react-i18next";
import { shortcutLabel } from "@/features/shell/main-shell";

type Shortcut = { id: string; keys: readonly string[] };
type Group = { id: string; rows: readonly Shortcut[] };

export const SHORTCUT_GROUPS: readonly Group[] = [
  {
    id: "everywhere",
    rows: [
      { id: "search", keys: ["Ctrl", "K"] },
      { id: "find", keys: ["Ctrl", "F"] },
      { id: "newPage", keys: ["Ctrl", "N"] },
      { id: "sidebar", keys: ["Ctrl", "\\"] },
      { id: "export", keys: ["Ctrl", "Shift", "E"] },
      { id: "newWindow", keys: ["Ctrl", "Shift", "N"] },
      { id: "fullScreen", keys: ["F11"] },
      { id: "close", keys: ["Esc"] },
    ],
  },
  {
    id: "pages",
    rows: [
      { id: "undo", keys: ["Ctrl", "Z"] },
      { id: "redo", keys: ["Ctrl", "Shift", "Z"] },
      { id: "duplicate", keys: ["Ctrl", "D"] },
    ],
  },
  {
    id: "study",
    rows: [
      { id: "quickAdd", keys: ["N"] },
      { id: "newItem", keys: ["Shift", "N"] },
      { id: "create", keys: ["Enter"] },
      { id: "checklist", keys: ["↑", "↓"] },
    ],
  },
  {
    id: "planning",
    rows: [
      { id: "month", keys: ["M"] },
      { id: "week", keys: ["W"] },
      { id: "agenda", keys: ["A"] },
      { id: "list", keys: ["L"] },
      { id: "today", keys: ["T"] },
      { id: "period", keys: ["←", "→"] },
      { id: "filter", keys: ["/"] },
    ],
  },
  {
    id: "quickAdd",
    rows: [
      { id: "date", keys: ["tomorrow", "demain"] },
      { id: "time", keys: ["18h", "9am"] },
      { id: "range", keys: ["10-12", "10h30-12h"] },
      { id: "subject", keys: ["#maths"] },
    ],
  },
];

const TRANSLATED_KEYS: Record<string, string> = { Shift: "shift", Enter: "enter", Esc: "esc" };

export function useKeyName(): (key: string) => string {
  const { t } = useTranslation("settings");
  return (key) => {
    // "Command" on a Mac, as the shell's menus write it.
    if (key === "Ctrl") return shortcutLabel([key]);
    const translated = TRANSLATED_KEYS[key];
    return translated ? t(`shortcuts.keys.${translated}`) : key;
  };
}

export function ShortcutList() {
  const { t } = useTranslation("settings");
  const keyName = useKeyName();
  return (
    <div data-shortcut-list="" className="flex flex-col gap-5">
      {SHORTCUT_GROUPS.map((group) => (
        <section key={group.id} data-shortcut-group={group.id} className="flex flex-col gap-2">
          <h3 className="text-xs font-semibold tracking-wide text-muted-foreground uppercase">{t(`shortcuts.groups.${group.id}`)}</h3>
          <ul className="flex flex-col divide-y divide-border rounded-md border border-border">
            {group.rows.map((row) => (
              <li key={row.id} data-shortcut={row.id} className="flex items-center justify-between gap-4 px-3 py-2 text-sm">
                <span>{t(`shortcuts.actions.${row.id}`, { shortcut: ["Ctrl", "P"].map(keyName).join("+") })}</span>
                <span className="flex shrink-0 gap-1">
                  {row.keys.map((key) => (
                    <kbd key={key} data-key-cap="" className="rounded border border-border bg-muted px-1.5 py-0.5 font-mono text-xs">
                      {keyName(key)}
                    </kbd>
                  ))}
                </span>
              </li>
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}
