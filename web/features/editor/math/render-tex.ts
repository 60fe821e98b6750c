// TeX to SVG for equation blocks, formula chips and the editor's previews.
// MathJax comes in a chunk of its own, loaded before the first page editor
// paints; after that, rendering is synchronous and cached by mode and source.
import { useEffect, useState } from "react";
import type { TexConverter } from "./tex-engine";
import { rewriteNonAscii, wrapDisplayLines } from "./tex-source";

export type TexRendering = { svg: string; error: string | null };

export const RENDER_CACHE_SIZE = 500;

/** At most `size` renderings; when full, the oldest one goes before a new one comes in. */
export class RenderCache {
  private readonly entries = new Map<string, TexRendering>();
  constructor(private readonly size = RENDER_CACHE_SIZE) {}
  get(key: string): TexRendering | undefined {
    return this.entries.get(key);
  }
  set(key: string, value: TexRendering): void {
    if (this.entries.has(key)) this.entries.delete(key);
    else if (this.entries.size >= this.size) this.entries.delete(this.entries.keys().next().value as string);
    this.entries.set(key, value);
  }
  has(key: string): boolean {
    return this.entries.has(key);
  }
  get length(): number {
    return this.entries.size;
  }
  clear(): void {
    this.entries.clear();
  }
}

const cache = new RenderCache();
let converter: TexConverter | null = null;
let loading: Promise<void> | null = null;
const waiting = new Set<() => void>();

/** Loads MathJax once per window; later calls get the same promise. */
export function loadMathRenderer(): Promise<void> {
  if (!loading) {
    loading = import("./tex-engine").then((engine) => {
      converter = engine.createTexConverter();
      waiting.forEach((done) => done());
      waiting.clear();
    });
    // A failed load may be tried again by the next caller.
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}

export function isMathRendererReady(): boolean {
  return converter !== null;
}

/** Whether MathJax's load has settled, starting it; the component redraws once it has. */
export function useMathRendererReady(): boolean {
  const [ready, setReady] = useState(isMathRendererReady);
  useEffect(() => {
    if (ready) return;
    let live = true;
    const done = () => {
      if (live) setReady(true);
    };
    if (isMathRendererReady()) done();
    else {
      waiting.add(done);
      // A chunk that fails to load must not keep the page from showing:
      // its formulas then show their source with the error.
      loadMathRenderer().catch(done);
    }
    return () => {
      live = false;
      waiting.delete(done);
    };
  }, [ready]);
  return ready;
}

function messageOf(error: unknown): string {
  if (error && typeof error === "object" && "message" in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === "string" && message) return message;
  }
  return String(error);
}

/** The source as MathJax gets it: accented letters rewritten, and display lines wrapped. */
export function prepareTexSource(source: string, display: boolean): string {
  const rewritten = rewriteNonAscii(source);
  return display ? wrapDisplayLines(rewritten) : rewritten;
}

/** The SVG of a formula, or an empty SVG and the renderer's message; never throws. */
export function renderTex(source: string, display: boolean): TexRendering {
  const key = `${display ? "D" : "I"}${source}`;
  const known = cache.get(key);
  if (known) return known;
  // Before the load there is nothing to cache: the same source renders later.
  if (!converter) return { svg: "", error: "The formula renderer is not loaded yet" };
  let result: TexRendering;
  try {
    result = { svg: converter(prepareTexSource(source, display), display), error: null };
  } catch (error) {
    result = { svg: "", error: messageOf(error) };
  }
  cache.set(key, result);
  return result;
}

/** For tests and benchmarks: the window's render cache. */
export function renderCache(): RenderCache {
  return cache;
}
