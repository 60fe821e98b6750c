// The interface's modules depend one way: web/lib is the layer below the
// features and imports none of them, and no two modules reach each other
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

/** Each module with the modules of this tree that it imports. */
function importGraph(files: readonly string[]): Map<string, string[]> {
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
    const targets = [...text.matchAll(IMPORT)].map((m) => resolve(file, m[1])).filter((t): t is string => t !== null && t !== file);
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

describe("the interface's imports", () => {
  const graph = importGraph(sources());

  it("read every kind of import line", () => {
    expect(graph.get(path.join(web, "lib/setting-appliers.ts"))).toContain(path.join(web, "lib/date-format.ts"));
    const lines = [`import type { A } from "./a";`, `import {\n  b,\n  c,\n} from "@/b";`, `export { d } from "./d";`, `import "./e";`, `const f = "./f";`];
    expect(lines.map((line) => [...`\n${line}`.matchAll(IMPORT)].map((m) => m[1]))).toEqual([["./a"], ["@/b"], ["./d"], ["./e"], []]);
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

  it("never go from web/lib up to the features, the shell or the components", () => {
    const upward = [...graph].flatMap(([file, targets]) =>
      relative(file).startsWith(`lib${path.sep}`) ? targets.filter((t) => !relative(t).startsWith(`lib${path.sep}`)).map((t) => `${relative(file)} -> ${relative(t)}`) : [],
    );
    expect(upward).toEqual([]);
  });

  it("never come back to the module they start from", () => {
    expect(importCycles(graph).map((group) => group.map(relative))).toEqual([]);
  });
});
