// Native and cross-window events through the shell, and window-local events.
import { shellBridge } from "./shell-bridge";

type Handler = (payload: any) => void;
type Subscription = { handlers: Set<Handler>; listening: boolean };

// One shell listener per event name and target label, for the life of the window.
const subscriptions = new Map<string, Subscription>();

function startShellListener(event: string, label: string | undefined, entry: Subscription): void {
  const bridge = shellBridge();
  if (!bridge) return;
  entry.listening = true;
  const refused = () => {
    entry.listening = false;
    console.error("Could not listen for app event", event);
  };
  try {
    bridge
      .listen(event, (message) => {
        // A listener limited to one window hears nothing in another.
        if (label !== undefined && bridge.label !== label) return;
        for (const handler of [...entry.handlers]) {
          try {
            handler(message.payload);
          } catch (failure) {
            console.error(failure);
          }
        }
      })
      .then(() => undefined, refused);
  } catch {
    refused();
  }
}

/** Follows a native or cross-window event; answers the removal of this handler. */
export function listenAppEvent<T = unknown>(event: string, handler: (payload: T) => void, label?: string): () => void {
  const key = `${event}\u0000${label ?? ""}`;
  let entry = subscriptions.get(key);
  if (!entry) {
    entry = { handlers: new Set(), listening: false };
    subscriptions.set(key, entry);
  }
  const own = entry;
  const wrapped: Handler = (payload) => handler(payload as T);
  own.handlers.add(wrapped);
  if (!own.listening) startShellListener(event, label, own);
  return () => {
    own.handlers.delete(wrapped);
  };
}

/** Sends a cross-window event to every window; a failure is ignored. */
export function emitAppEvent(event: string, payload?: unknown): void {
  try {
    shellBridge()?.emit(event, payload).catch(() => {});
  } catch {
    /* ignored: other windows reload at their next start */
  }
}

/** Sends a cross-window event to the window `label` only; a failure is ignored. */
export function emitAppEventTo(label: string, event: string, payload?: unknown): void {
  try {
    shellBridge()?.emitTo(label, event, payload).catch(() => {});
  } catch {
    /* ignored */
  }
}

export function emitWindowEvent<T = unknown>(name: string, detail?: T): void {
  window.dispatchEvent(new CustomEvent(`quorvane:${name}`, { detail }));
}

export function onWindowEvent<T = unknown>(name: string, handler: (detail: T) => void): () => void {
  const listener = (event: Event) => handler((event as CustomEvent<T>).detail);
  window.addEventListener(`quorvane:${name}`, listener);
  return () => window.removeEventListener(`quorvane:${name}`, listener);
}

export type PagesChanged = { workspaceId?: string; remote?: boolean };

/** Passes this window's page-tree changes to the others and theirs to this one. */
export function relayPagesChanged(): () => void {
  const bridge = shellBridge();
  if (!bridge) return () => {};
  const label = bridge.label;
  const stopLocal = onWindowEvent<PagesChanged | undefined>("pages-changed", (detail) => {
    if (!detail?.workspaceId || detail.remote) return;
    emitAppEvent("quorvane://pages-changed", { workspaceId: detail.workspaceId, source: label });
  });
  const stopRemote = listenAppEvent<{ workspaceId?: string; source?: string } | undefined>(
    "quorvane://pages-changed",
    (payload) => {
      if (!payload || payload.source === label) return;
      emitWindowEvent<PagesChanged>("pages-changed", { workspaceId: payload.workspaceId, remote: true });
    },
  );
  return () => {
    stopLocal();
    stopRemote();
  };
}

/** Forgets every subscription; for tests that start a fresh window. */
export function resetAppEventsForTests(): void {
  subscriptions.clear();
}
