// Notices that a page's blocks or ink changed, to the views of this window
// and, through the shell, of every other window.
import { emitWindowEvent, listenAppEvent, onWindowEvent } from "./app-events";
import { isInsideShell, shellBridge } from "./shell-bridge";

export type DocumentKind = "blocks" | "ink" | "pdf";
export type DocumentChanged = {
  pageId: string;
  kind: DocumentKind | string;
  source: string;
  layerId?: string | null;
  /** A block the change stored, as its command answered it: this window's views may show it before they reload. */
  stored?: unknown;
};

const APP_EVENT = "quorvane://document-changed";

function newId(): string {
  try {
    return crypto.randomUUID();
  } catch {
    return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  }
}

let ownWindowId: string | undefined;
function windowId(): string {
  ownWindowId ??= newId();
  return ownWindowId;
}

export function notifyDocumentChanged(pageId: string, kind: DocumentKind | string, source: string, layerId?: string | null, stored?: unknown): void {
  const detail: DocumentChanged = { pageId, kind, source, layerId: layerId ?? null };
  emitWindowEvent<DocumentChanged>("document-changed", stored === undefined ? detail : { ...detail, stored });
  const bridge = shellBridge();
  if (!bridge) return;
  const failed = () => console.error("Could not notify other document views");
  try {
    // Other windows only reload.
    bridge.emit(APP_EVENT, { ...detail, windowId: windowId() }).catch(failed);
  } catch {
    failed();
  }
}

function valid(value: unknown): value is DocumentChanged {
  const v = value as Partial<DocumentChanged> | null;
  return !!v && typeof v.pageId === "string" && typeof v.kind === "string" && typeof v.source === "string";
}

/** Follows notices of this window and of the others (skipping this window's own echo). */
export function onDocumentChanged(handler: (change: DocumentChanged) => void): () => void {
  const stopLocal = onWindowEvent<unknown>("document-changed", (d) => {
    if (valid(d)) handler(d);
  });
  const stopRemote = isInsideShell()
    ? listenAppEvent<unknown>(APP_EVENT, (payload) => {
        if (!valid(payload) || (payload as { windowId?: unknown }).windowId === windowId()) return;
        const { pageId, kind, source, layerId } = payload;
        handler({ pageId, kind, source, layerId: layerId ?? null });
      })
    : () => {};
  return () => {
    stopLocal();
    stopRemote();
  };
}
