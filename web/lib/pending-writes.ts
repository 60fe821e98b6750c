// The writes a window still has in flight, and the flushers that hand over
// what areas hold in memory; closing waits for both.

const pending = new Set<Promise<unknown>>();
const flushers = new Set<() => Promise<unknown>>();

export function trackWrite<T>(write: Promise<T>): Promise<T> {
  pending.add(write);
  const forget = () => {
    pending.delete(write);
  };
  write.then(forget, forget);
  return write;
}

export function registerFlusher(flusher: () => Promise<unknown>): () => void {
  flushers.add(flusher);
  return () => {
    flushers.delete(flusher);
  };
}

export function pendingWriteCount(): number {
  return pending.size;
}

/** Resolves once nothing is pending; fails with the first failure met. */
export async function flushPendingWrites(): Promise<void> {
  const earlier = [...pending];
  const flushed = [...flushers].map((flush) => {
    try {
      return Promise.resolve(flush());
    } catch (failure) {
      return Promise.reject(failure);
    }
  });
  await Promise.all([...earlier, ...flushed]);
  // Flushers and settled writes may have started new ones.
  while (pending.size > 0) await Promise.all([...pending]);
}
