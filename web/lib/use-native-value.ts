// A value the native side pushes by an event and answers once on request:
// each event, and the first answer while mounted, replaces it.
import { useEffect, useState } from "react";
import { listenAppEvent } from "./app-events";
import { isInsideShell } from "./shell-bridge";

export function useNativeValue<T>(event: string, ask: () => Promise<unknown>, read: (value: unknown) => T | null): T | null {
  const [value, setValue] = useState<T | null>(null);
  useEffect(() => {
    if (!isInsideShell()) return;
    let mounted = true;
    const stop = listenAppEvent<unknown>(event, (payload) => {
      const next = read(payload);
      if (next) setValue(next);
    });
    // A failed first look is ignored: later events still arrive.
    ask().then(
      (answer) => {
        const next = read(answer);
        if (mounted && next) setValue(next);
      },
      () => {},
    );
    return () => {
      mounted = false;
      stop();
    };
  }, [event, ask, read]);
  return value;
}
