// The interface's modules depend one way: web/lib is the layer below the
// features and imports none of them, a feature imports another only along
// the lines of docs/interface.md, and no two modules reach each other
// through their imports (type imports count too: they tie the modules as
// much for a reader).
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const ROOTS = ["app", "components", "features", "lib", "test-kit"];

function sources(): string[] {
  const out: string[] = [];
  const walk = (dir: string) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (/\.tsx?$/.test(entry.name) && !entry.name.endsWith(".d.ts")) out.push(full);
    }
  };
  for (const root of ROOTS) if (fs.existsSync(path.join(web, root))) walk(path.join(web, root));
  return out;
}

// Static imports and re-exports, with or without bindings; import() loads on demand and is left out.
const IMPORT = /(?:^|[\n;])\s*(?:import|export)\s+(?:type\s+)?(?:[^'";]*?\sfrom\s+)?["']([^"']+)["']/g;

// Loads on demand: they tie a feature to another as much as a static import.
const LOAD = /\bimport\(\s*["']([^"']+)["']\s*\)/g;

/** Each module with the modules of this tree that it imports; with `loads`, loads on demand count too. */
function importGraph(files: readonly string[], loads = false): Map<string, string[]> {
  const known = new Set(files);
  const resolve = (from: string, spec: string): string | null => {
    const base = spec.startsWith("@/") ? path.join(web, spec.slice(2)) : spec.startsWith(".") ? path.resolve(path.dirname(from), spec) : null;
    if (!base) return null;
    for (const candidate of [base, `${base}.ts`, `${base}.tsx`, path.join(base, "index.ts"), path.join(base, "index.tsx")]) if (known.has(candidate)) return candidate;
    return null;
  };
  const graph = new Map<string, string[]>();
  for (const file of files) {
    const text = fs.readFileSync(file, "utf8");
    const specs = [...text.matchAll(IMPORT), ...(loads ? text.matchAll(LOAD) : [])].map((m) => m[1]);
    const targets = specs.map((spec) => resolve(file, spec)).filter((t): t is string => t !== null && t !== file);
    graph.set(file, [...new Set(targets)]);
  }
  return graph;
}

/** The groups of two or more modules that reach each other through their imports. */
function importCycles(graph: Map<string, string[]>): string[][] {
  let counter = 0;
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const groups: string[][] = [];
  const visit = (node: string) => {
    index.set(node, counter);
    low.set(node, counter);
    counter++;
    stack.push(node);
    onStack.add(node);
    for (const next of graph.get(node) ?? []) {
      if (!index.has(next)) {
        visit(next);
        low.set(node, Math.min(low.get(node)!, low.get(next)!));
      } else if (onStack.has(next)) low.set(node, Math.min(low.get(node)!, index.get(next)!));
    }
    if (low.get(node) !== index.get(node)) return;
    const group: string[] = [];
    let member: string;
    do {
      member = stack.pop()!;
      onStack.delete(member);
      group.push(member);
    } while (member !== node);
    if (group.length > 1) groups.push(group.sort());
  };
  for (const node of graph.keys()) if (!index.has(node)) visit(node);
  return groups;
}

const relative = (file: string) => path.relative(web, file);

/** The feature a module of features/ belongs to. */
const featureOf = (file: string): string | null => /^features\/([^/]+)\//.exec(relative(file).split(path.sep).join("/"))?.[1] ?? null;

/** Each feature with the features it may import, as the lines of the Layers section of the document list them. */
function allowedFeatureImports(doc: string, features: readonly string[]): Map<string, Set<string>> {
  const section = doc.split(/^## /m).find((part) => part.startsWith("Layers\n")) ?? "";
  const allowed = new Map(features.map((f) => [f, new Set<string>()]));
  for (const line of section.split("\n")) {
    const m = /^- `([a-z-]+)` → (.+?): /.exec(line);
    if (!m) continue;
    const targets = m[2] === "every other feature" ? features.filter((f) => f !== m[1]) : [...m[2].matchAll(/`([a-z-]+)`/g)].map((t) => t[1]);
    allowed.set(m[1], new Set(targets));
  }
  return allowed;
}

/** The imports from one feature into another that no line allows, and the lines that no import needs. */
function featureFaults(graph: Map<string, string[]>, allowed: Map<string, Set<string>>): { unlisted: string[]; unneeded: string[] } {
  const used = new Set<string>();
  const unlisted: string[] = [];
  for (const [file, targets] of graph) {
    const from = featureOf(file);
    if (!from) continue;
    for (const target of targets) {
      const to = featureOf(target);
      if (!to || to === from) continue;
      used.add(`${from} -> ${to}`);
      if (!allowed.get(from)?.has(to)) unlisted.push(`${relative(file)} -> ${relative(target)}`);
    }
  }
  const unneeded = [...allowed].flatMap(([from, targets]) => [...targets].map((to) => `${from} -> ${to}`)).filter((pair) => !used.has(pair));
  return { unlisted, unneeded };
}

const FEATURES = fs
  .readdirSync(path.join(web, "features"), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);
const DOC = fs.readFileSync(path.join(web, "..", "docs", "interface.md"), "utf8");

describe("the interface's imports", () => {
  const graph = importGraph(sources());

  it("read every kind of import line", () => {
    expect(graph.get(path.join(web, "lib/setting-appliers.ts"))).toContain(path.join(web, "lib/date-format.ts"));
    const lines = [`import type { A } from "./a";`, `import {\n  b,\n  c,\n} from "@/b";`, `export { d } from "./d";`, `import "./e";`, `const f = "./f";`];
    expect(lines.map((line) => [...`\n${line}`.matchAll(IMPORT)].map((m) => m[1]))).toEqual([["./a"], ["@/b"], ["./d"], ["./e"], []]);
    expect([...`const view = lazyView(() => import("@/g"));`.matchAll(LOAD)].map((m) => m[1])).toEqual(["@/g"]);
  });

  it("find a cycle of any length", () => {
    const toy = new Map([
      ["a", ["b"]],
      ["b", ["c"]],
      ["c", ["a", "d"]],
      ["d", []],
    ]);
    expect(importCycles(toy)).toEqual([["a", "b", "c"]]);
  });

  const under = (file: string, folder: string) => relative(file).startsWith(`${folder}${path.sep}`);

  it("never go from web/lib up to the features, and draw with the kit only in lib/feedback", () => {
    const upward = [...graph].flatMap(([file, targets]) =>
      under(file, "lib") ? targets.filter((t) => !under(t, "lib") && !(under(file, path.join("lib", "feedback")) && under(t, path.join("components", "ui")))).map((t) => `${relative(file)} -> ${relative(t)}`) : [],
    );
    expect(upward).toEqual([]);
  });

  it("let the kit import nothing of web/lib but its class helper", () => {
    const fromKit = [...graph].flatMap(([file, targets]) =>
      under(file, "components") ? targets.filter((t) => under(t, "lib") && relative(t) !== path.join("lib", "utils.ts")).map((t) => `${relative(file)} -> ${relative(t)}`) : [],
    );
    expect(fromKit).toEqual([]);
  });

  it("go from one feature to another only along a line of docs/interface.md, and need every line", () => {
    const allowed = allowedFeatureImports(DOC, FEATURES);
    expect(allowed.get("shell")?.size).toBe(FEATURES.length - 1);
    expect(featureFaults(importGraph(sources(), true), allowed)).toEqual({ unlisted: [], unneeded: [] });
  });

  it("keep the planner free of every other feature", () => {
    expect([...(allowedFeatureImports(DOC, FEATURES).get("study") ?? [])]).toEqual([]);
  });

  it("tell an import that no line allows and a line that no import needs", () => {
    const doc = "## Layers\n\n- `a` → `b`, `c`: a draws with b and c.\n\n## Next\n\n- `c` → `a`: outside the section.\n";
    const allowed = allowedFeatureImports(doc, ["a", "b", "c"]);
    const file = (f: string, name: string) => path.join(web, "features", f, name);
    const toy = new Map([
      [file("a", "x.ts"), [file("b", "y.ts"), file("a", "z.ts")]],
      [file("c", "w.ts"), [file("a", "x.ts"), path.join(web, "lib", "utils.ts")]],
    ]);
    expect(featureFaults(toy, allowed)).toEqual({ unlisted: [path.join("features", "c", "w.ts") + " -> " + path.join("features", "a", "x.ts")], unneeded: ["a -> c"] });
  });

  it("never come back to the module they start from", () => {
    expect(importCycles(graph).map((group) => group.map(relative))).toEqual([]);
  });
});
