// What bench/equation_editor_bench.py measures the equation editor against,
// installed with the other test hooks of a test build.
import { paletteEntries, previewOf } from "./palette";
import { prepareTexSource, renderCache } from "./render-tex";

export const mathBenchHooks = {
  clearRenderCache(): void {
    renderCache().clear();
  },
  previewSources(): string[] {
    return paletteEntries().map(previewOf);
  },
  /** Milliseconds for MathJax alone to convert `sources` inline, on a converter of its own. */
  async convertBare(sources: string[]): Promise<number> {
    const engine = await import("./tex-engine");
    const convert = engine.createTexConverter();
    const start = performance.now();
    for (const source of sources) {
      try {
        convert(prepareTexSource(source, false), false);
      } catch {
        /* a preview that does not render costs its attempt all the same */
      }
    }
    return performance.now() - start;
  },
};
