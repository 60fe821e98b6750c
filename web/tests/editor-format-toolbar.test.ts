import { describe, expect, it } from "vitest";
import { applyFormat } from "@/features/editor/blocks/format-toolbar";
import { renderInlineMarkdown, serializeInlineMarkdown } from "@/features/editor/markdown/inline";

function select(el: HTMLElement, word: string) {
  const node = [...el.childNodes].find((n) => n.nodeType === 3 && n.nodeValue!.includes(word))!;
  const at = node.nodeValue!.indexOf(word);
  const range = document.createRange();
  range.setStart(node, at);
  range.setEnd(node, at + word.length);
  document.getSelection()!.removeAllRanges();
  document.getSelection()!.addRange(range);
}

function formatted(text: string, word: string, action: string, value?: string) {
  const el = document.createElement("div");
  el.setAttribute("data-editable-text", "");
  el.innerHTML = renderInlineMarkdown(text);
  document.body.appendChild(el);
  select(el, word);
  expect(applyFormat(el, action, value)).toBe(true);
  const stored = serializeInlineMarkdown(el);
  el.remove();
  return stored;
}

describe("format toolbar", () => {
  it.each([
    ["code", undefined, "call `f(x)` now"],
    ["color", "#61afef", 'call <span style="color: #61afef;">f(x)</span> now'],
    ["background", "#5c4b1f", 'call <span style="background: #5c4b1f;">f(x)</span> now'],
    ["link", "https://example.org", "call [f(x)](https://example.org) now"],
    ["link", "javascript:alert(1)", "call [f(x)](#) now"],
    ["formula", undefined, "call $f(x)$ now"],
  ])("%s %s stores %j", (action, value, stored) => {
    expect(formatted("call f(x) now", "f(x)", action, value)).toBe(stored);
  });

  it("wraps only the part of a selection inside the block it starts in", () => {
    const el = document.createElement("div");
    el.innerHTML = "first";
    const other = document.createElement("div");
    other.innerHTML = "second";
    document.body.append(el, other);
    const range = document.createRange();
    range.setStart(el.firstChild!, 2);
    range.setEnd(other.firstChild!, 3);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(range);
    applyFormat(el, "code");
    expect([serializeInlineMarkdown(el), serializeInlineMarkdown(other)]).toEqual(["fi`rst`", "second"]);
    el.remove();
    other.remove();
  });
});
