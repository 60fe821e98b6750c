import { describe, expect, it } from "vitest";
import { mergeBlockLists } from "@/features/editor/document/merge";
import { blockList, blockText } from "@/test-kit/blocks";

const list = (text: string) => blockList(text);
const shown = blockText;

describe("mergeBlockLists", () => {
  it.each([
    // name, base, mine, theirs, merged, conflicts
    ["nothing changed", "a b c", "a b c", "a b c", "a b c", []],
    ["different blocks edited", "a b c", "a=A b c", "a b c=C", "a=A b c=C", []],
    ["the same block edited alike", "a b", "a=X b", "a=X b", "a=X b", []],
    ["the same block edited twice", "a b", "a=mine b", "a=theirs b", "a=mine b", ["a"]],
    ["a type change against a text change", "a b", "a:heading b", "a=T b", "a:heading b", ["a"]],
    ["my edit against their delete", "a b c", "a b=B c", "a c", "a b=B c", ["b"]],
    ["my delete against their edit", "a b c", "a c", "a b=B c", "a c", ["b"]],
    ["a delete against an unchanged block", "a b c", "a c", "a b c", "a c", []],
    ["their delete of a block I left alone", "a b c", "a=A b c", "a b", "a=A b", []],
    ["both deleted the same block", "a b c", "a c", "a c", "a c", []],
    ["their insertion", "a b", "a b", "a x b", "a x b", []],
    ["my insertion goes after my nearest earlier block", "a b c", "a b n c", "x a b c", "x a b n c", []],
    ["my insertions at the top go before my nearest later block", "a b", "n m a b", "a x b", "n m a x b", []],
    ["my insertion after a block they deleted", "a b c", "a b n c", "a c", "a n c", []],
    ["my insertion with nothing else left", "a", "n", "", "n", []],
    ["insertions on both sides", "a b", "a n b", "a b t", "a n b t", []],
    ["I reordered, they edited", "a b c", "c a b", "a b=B c", "c a b=B", []],
    ["they reordered, I edited", "a b c", "a b=B c", "c b a", "c b=B a", []],
    ["both reordered alike", "a b c", "c b a", "c b a", "c b a", []],
    ["both reordered differently", "a b c", "c a b", "b c a", "c a b", ["__order__"]],
    ["my reorder keeps their insertion in place", "a b c", "b a c", "a t b c", "b t a c", []],
    ["a reorder and a delete of the same blocks", "a b c d", "d c b a", "a c d", "d c a", []],
    ["an edit conflict and an order conflict", "a b c", "c a=M b", "b=T c a=T", "c a=M b=T", ["a", "__order__"]],
  ] as const)("%s", (_name, base, mine, theirs, merged, conflicts) => {
    const result = mergeBlockLists(list(base), list(mine), list(theirs));
    expect(shown(result.blocks)).toBe(merged);
    expect(result.conflicts).toEqual(conflicts);
    expect(result.blocks.map((b) => b.sortOrder)).toEqual(result.blocks.map((_, i) => i));
  });

  it("compares attributes as text and the parent block", () => {
    const base = list("a b");
    const mine = base.map((b) => (b.id === "a" ? { ...b, attributes: '{"level":2}' } : b));
    const theirs = base.map((b) => (b.id === "a" ? { ...b, parentBlockId: "b" } : b));
    const result = mergeBlockLists(base, mine, theirs);
    expect(result.conflicts).toEqual(["a"]);
    expect(result.blocks[0].attributes).toBe('{"level":2}');
    expect(mergeBlockLists(base, base.map((b) => ({ ...b, sortOrder: 9 })), base).blocks).toEqual(base);
  });
});
