// Work that can wait until the window has drawn what it just changed.

/** How long a window that draws no frame (hidden) keeps such work waiting. */
const UNDRAWN_MS = 250;

/** Runs `task` once the window has drawn its next frame; answers a function that calls it off. */
export function afterNextFrame(task: () => void): () => void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    clearTimeout(fallback);
    task();
  };
  const fallback = setTimeout(once, UNDRAWN_MS);
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(once, 0));
  return () => {
    done = true;
    clearTimeout(fallback);
  };
}
