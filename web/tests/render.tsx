// Mounting a component tree in the test document.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { i18n } from "@/lib/i18n";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export type Mounted = { host: HTMLElement; root: Root; unmount: () => void };

export function mount(node: ReactNode): Mounted {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  act(() => root.render(<I18nextProvider i18n={i18n}>{node}</I18nextProvider>));
  return {
    host,
    root,
    unmount: () => {
      act(() => root.unmount());
      host.remove();
    },
  };
}

/** Lets pending promises and the renders they cause run. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) {
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
  }
}

/** Lets renders run until `probe` holds, for work that waits for a drawn frame; a bound only stops a hang. */
export async function settleUntil(probe: () => unknown): Promise<void> {
  for (let i = 0; i < 400 && !probe(); i++) await settle(1);
}

/** Runs `fn` as one act, for events that change what is drawn. */
export function inAct(fn: () => void): void {
  act(fn);
}
