// Reasoning over the records the planner reads: keeping unchanged records
// across a reload, and the semester in force.
import type { StudyTerm } from "./wire";

// Records as parsed from JSON: plain objects, arrays and values.
function equal(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!equal(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  let keys = 0;
  for (const k in x) {
    keys++;
    if (!(k in y) || !equal(x[k], y[k])) return false;
  }
  for (const _ in y) keys--;
  return keys === 0;
}

// Occurrences of one series share an id; their start tells them apart.
function recordKey(x: unknown): string | null {
  if (typeof x !== "object" || x === null) return null;
  const r = x as { id?: unknown; startsAt?: unknown };
  return typeof r.id === "string" || typeof r.id === "number" ? `${r.id}|${r.startsAt ?? ""}` : null;
}

function shareList(held: readonly unknown[], next: readonly unknown[]): readonly unknown[] {
  let byKey: Map<string, unknown> | null = null;
  let same = held.length === next.length;
  const out = next.map((x, i) => {
    // Most records stay where they were.
    if (i < held.length && equal(held[i], x)) return held[i];
    same = false;
    const key = recordKey(x);
    if (key === null) return i < held.length ? share(held[i], x) : x;
    if (!byKey) {
      byKey = new Map();
      for (const h of held) {
        const k = recordKey(h);
        if (k !== null && !byKey.has(k)) byKey.set(k, h);
      }
    }
    const old = byKey.get(key);
    return old === undefined ? x : share(old, x);
  });
  return same ? held : out;
}

function share(held: unknown, next: unknown): unknown {
  if (equal(held, next)) return held;
  if (typeof held !== "object" || typeof next !== "object" || held === null || next === null) return next;
  if (Array.isArray(held) !== Array.isArray(next)) return next;
  if (Array.isArray(held)) return shareList(held, next as unknown[]);
  const a = held as Record<string, unknown>;
  const b = next as Record<string, unknown>;
  const out: Record<string, unknown> = {};
  for (const k in b) out[k] = k in a ? share(a[k], b[k]) : b[k];
  return out;
}

/**
 * `next`, with every part equal to the one held kept as held: a reload that
 * brings the same records gives back `prev` itself, and one that changes a
 * record keeps every other record (matched by id) as it was, so that views
 * draw again only what changed.
 */
export function unlessSame<T>(prev: T, next: T): T {
  return share(prev, next) as T;
}

/**
 * The semester in force at `at`: the last listed one that has begun, else
 * the first one listed.
 */
export function currentTerm(terms: readonly StudyTerm[], at: number = Date.now()): StudyTerm | undefined {
  let found: StudyTerm | undefined;
  for (const term of terms) if (term.startsOn !== null && term.startsOn <= at) found = term;
  return found ?? terms[0];
}
