// A stand-in for the program's shell in unit tests: a command-name → handler
// table that records every call, and fake windows that pass events to each
// other with the shell's targeting (an event to one label reaches only that
// window; one to all reaches every window).
import type { EventMessage, InvokeOptions, ShellBridge, ShellChannel } from "@/lib/shell-bridge";

export type RecordedCall = { cmd: string; args: unknown; headers?: Record<string, string>; window: string };
export type Handler = (args: any, call: RecordedCall) => unknown;

type Listener = { id: number; event: string; handler: (m: EventMessage) => void };

export class FakeShell {
  readonly calls: RecordedCall[] = [];
  private handlers = new Map<string, Handler>();
  private listeners = new Map<string, Listener[]>();
  private bridges = new Map<string, ShellBridge>();
  private nextId = 1;

  constructor(labels: string[]) {
    for (const label of labels) {
      this.listeners.set(label, []);
      this.bridges.set(label, this.makeBridge(label));
    }
  }

  /** Answers `cmd` with `handler` (a thrown value or rejected promise fails the call). */
  handle(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  callsOf(cmd: string): RecordedCall[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  /** Makes `label` the window whose script runs the code under test. */
  enter(label: string): void {
    const bridge = this.bridges.get(label);
    if (!bridge) throw new Error(`no fake window ${label}`);
    window.__QUORVANE__ = bridge;
  }

  /** An event from the native side, to one window or (no target) to all. */
  emitNative(event: string, payload: unknown, target?: string): void {
    for (const [label, list] of this.listeners) {
      if (target !== undefined && target !== label) continue;
      for (const l of [...list]) if (l.event === event) l.handler({ event, id: l.id, payload });
    }
  }

  private makeBridge(label: string): ShellBridge {
    const shell = this;
    let channelId = 1;
    class Channel<T> implements ShellChannel<T> {
      id = channelId++;
      constructor(public onmessage: (message: T) => void = () => {}) {}
      close() {}
      toJSON() {
        return `__CHANNEL__:${this.id}`;
      }
    }
    const invoke = async (cmd: string, args?: unknown, options?: InvokeOptions) => {
      const call: RecordedCall = { cmd, args, headers: options?.headers, window: label };
      shell.calls.push(call);
      const handler = shell.handlers.get(cmd);
      if (!handler) throw `Command ${cmd} not found`;
      return handler(args, call);
    };
    return {
      invoke,
      label,
      testHooks: true,
      Channel: Channel as unknown as ShellBridge["Channel"],
      async listen(event, handler) {
        const id = shell.nextId++;
        shell.listeners.get(label)!.push({ id, event, handler: handler as (m: EventMessage) => void });
        return () => {
          const list = shell.listeners.get(label)!;
          const i = list.findIndex((l) => l.id === id);
          if (i >= 0) list.splice(i, 1);
        };
      },
      async emit(event, payload) {
        shell.calls.push({ cmd: "plugin:event|emit", args: { event, payload }, window: label });
        shell.emitNative(event, payload);
        return null;
      },
      async emitTo(target, event, payload) {
        shell.calls.push({ cmd: "plugin:event|emit_to", args: { target, event, payload }, window: label });
        shell.emitNative(event, payload, target);
        return null;
      },
    };
  }
}

let current: FakeShell | undefined;

/** Installs a fake shell with the windows `labels`; the first is entered. */
export function installFakeShell(labels: string[] = ["main"]): FakeShell {
  current = new FakeShell(labels);
  current.enter(labels[0]);
  return current;
}

export function currentFakeShell(): FakeShell | undefined {
  return current;
}

export function removeFakeShell(): void {
  current = undefined;
  delete window.__QUORVANE__;
}
