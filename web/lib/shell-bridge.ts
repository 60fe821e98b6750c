// The shell's injected bridge object, as the interface sees it.

export type InvokeOptions = { headers?: Record<string, string> };
export type RawBody = ArrayBuffer | Uint8Array | Blob;
export type EventMessage<T = unknown> = { event: string; id: number; payload: T };
export type Unlisten = () => void;

export interface ShellChannel<T = unknown> {
  id: number;
  onmessage: (message: T) => void;
  close(): void;
  toJSON(): string;
}

export interface ShellBridge {
  invoke(cmd: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
  label: string;
  testHooks: boolean;
  Channel: new <T>(onmessage?: (message: T) => void) => ShellChannel<T>;
  listen<T>(event: string, handler: (message: EventMessage<T>) => void): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<unknown>;
  emitTo(target: string, event: string, payload?: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __QUORVANE__?: ShellBridge;
    __quorvaneTest?: Record<string, unknown>;
  }
}

export function shellBridge(): ShellBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__QUORVANE__;
}

/** True when the interface runs inside the program's web view. */
export function isInsideShell(): boolean {
  return shellBridge() !== undefined;
}

/** The shell's invoke, without any of the bridge's bookkeeping. */
export function shellInvoke<T = unknown>(cmd: string, args?: unknown, options?: InvokeOptions): Promise<T> {
  const bridge = shellBridge();
  if (!bridge) return Promise.reject("the interface runs outside the program");
  return bridge.invoke(cmd, args, options) as Promise<T>;
}
