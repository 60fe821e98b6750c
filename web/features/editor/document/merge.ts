// Three-way merge of block lists: what this editor changed against what was
// stored meanwhile, both measured from the snapshot they started from.
import { type ContentBlock, ORDER_CONFLICT } from "./types";

export type MergeResult = { blocks: ContentBlock[]; conflicts: string[] };

/** Two versions of a block are the same when nothing the user sees differs. */
export function sameVersion(a: ContentBlock | undefined, b: ContentBlock | undefined): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return (
    a.content === b.content &&
    a.blockType === b.blockType &&
    String(a.attributes) === String(b.attributes) &&
    (a.parentBlockId ?? null) === (b.parentBlockId ?? null)
  );
}

/** Same blocks, same versions, same order. */
export function sameBlocks(a: readonly ContentBlock[], b: readonly ContentBlock[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    if (a[i].id !== b[i].id || !sameVersion(a[i], b[i])) return false;
  }
  return true;
}

function byId(list: readonly ContentBlock[]): Map<string, ContentBlock> {
  const map = new Map<string, ContentBlock>();
  for (const block of list) if (!map.has(block.id)) map.set(block.id, block);
  return map;
}

function sameOrder(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** Whether `side` moved the blocks it shares with the base. */
function reordered(sideOrder: readonly string[], baseOrder: readonly string[]): boolean {
  const onSide = new Set(sideOrder);
  return !sameOrder(sideOrder, baseOrder.filter((id) => onSide.has(id)));
}

export function mergeBlockLists(
  base: readonly ContentBlock[],
  mine: readonly ContentBlock[],
  theirs: readonly ContentBlock[],
): MergeResult {
  const baseMap = byId(base);
  const mineMap = byId(mine);
  const theirsMap = byId(theirs);

  // 1. Each block's version: the side that changed it; mine in a conflict.
  const chosen = new Map<string, ContentBlock>();
  const conflicts: string[] = [];
  const seen = new Set<string>();
  for (const list of [base, mine, theirs]) {
    for (const { id } of list) {
      if (seen.has(id)) continue;
      seen.add(id);
      const b = baseMap.get(id);
      const m = mineMap.get(id);
      const t = theirsMap.get(id);
      const mineChanged = !sameVersion(b, m);
      const theirsChanged = !sameVersion(b, t);
      if (mineChanged && theirsChanged && !sameVersion(m, t)) conflicts.push(id);
      const version = mineChanged ? m : t;
      if (version) chosen.set(id, version);
    }
  }

  // 2. Order of the surviving blocks that the base knows.
  const survivingBase = (list: readonly ContentBlock[]) => {
    const out: string[] = [];
    for (const { id } of list) if (baseMap.has(id) && chosen.has(id)) out.push(id);
    return out;
  };
  const baseOrder = survivingBase(base);
  const mineOrder = survivingBase(mine);
  const theirsOrder = survivingBase(theirs);
  const mineMoved = reordered(mineOrder, baseOrder);
  const theirsMoved = reordered(theirsOrder, baseOrder);
  if (mineMoved && theirsMoved) {
    const inMine = new Set(mineOrder);
    const inTheirs = new Set(theirsOrder);
    const shared = (order: string[], other: Set<string>) => order.filter((id) => other.has(id));
    if (!sameOrder(shared(mineOrder, inTheirs), shared(theirsOrder, inMine))) conflicts.push(ORDER_CONFLICT);
  }

  // 3. Theirs' order, with the base blocks in mine's order when mine moved them.
  const placed: string[] = [];
  const placedSet = new Set<string>();
  for (const { id } of theirs) {
    if (chosen.has(id) && !placedSet.has(id)) {
      placed.push(id);
      placedSet.add(id);
    }
  }
  if (mineMoved) {
    const slots: number[] = [];
    for (let i = 0; i < placed.length; i++) if (baseMap.has(placed[i])) slots.push(i);
    const inSlots = new Set(slots.map((i) => placed[i]));
    const refill = mineOrder.filter((id) => inSlots.has(id));
    // Base blocks in theirs' list that mine no longer orders keep their slot.
    if (refill.length === slots.length) slots.forEach((slot, k) => (placed[slot] = refill[k]));
  }

  // 4. Blocks new in mine go after mine's nearest earlier placed block, else
  // before its nearest later one, else at the end.
  const missing = mine.some(({ id }) => chosen.has(id) && !placedSet.has(id));
  let order = placed;
  if (missing) order = placeNewBlocks(placed, placedSet, mine, chosen);

  // 5. Chosen versions, numbered by position.
  const blocks = order.map((id, index) => {
    const version = chosen.get(id)!;
    return version.sortOrder === index ? version : { ...version, sortOrder: index };
  });
  return { blocks, conflicts };
}

function placeNewBlocks(
  placed: string[],
  placedSet: Set<string>,
  mine: readonly ContentBlock[],
  chosen: Map<string, ContentBlock>,
): string[] {
  // A linked list keeps every insertion constant-time on long pages.
  const HEAD = "\u0000head";
  const next = new Map<string, string | null>();
  const prev = new Map<string, string>();
  let last = HEAD;
  next.set(HEAD, null);
  for (const id of placed) {
    next.set(last, id);
    prev.set(id, last);
    next.set(id, null);
    last = id;
  }
  let tail = last;
  const insertAfter = (anchor: string, id: string) => {
    const after = next.get(anchor) ?? null;
    next.set(anchor, id);
    prev.set(id, anchor);
    next.set(id, after);
    if (after !== null) prev.set(after, id);
    else tail = id;
  };

  const ids = mine.map((b) => b.id);
  // For each position of mine, the nearest later block that is already placed.
  const laterPlaced: (string | null)[] = new Array(ids.length).fill(null);
  let upcoming: string | null = null;
  for (let i = ids.length - 1; i >= 0; i--) {
    laterPlaced[i] = upcoming;
    if (placedSet.has(ids[i])) upcoming = ids[i];
  }
  let earlier: string | null = null;
  for (let i = 0; i < ids.length; i++) {
    const id = ids[i];
    if (placedSet.has(id)) {
      earlier = id;
      continue;
    }
    if (!chosen.has(id)) continue;
    if (earlier !== null) insertAfter(earlier, id);
    else if (laterPlaced[i] !== null) insertAfter(prev.get(laterPlaced[i]!)!, id);
    else insertAfter(tail, id);
    placedSet.add(id);
    earlier = id;
  }

  const out: string[] = [];
  for (let id = next.get(HEAD) ?? null; id !== null; id = next.get(id) ?? null) out.push(id);
  return out;
}
