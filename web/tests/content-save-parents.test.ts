import { beforeEach, describe, expect, it } from "vitest";
import { saveContentBlocks } from "@/features/editor/document/content-client";
import type { ContentBlock } from "@/features/editor/document/types";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell(["main"]);
  shell.handle("save_content_blocks", ({ blocks }) => ({ revision: 2, blocks }));
});

// "id" or "id^parent" per block.
function blocks(text: string): ContentBlock[] {
  return text.split(" ").map((word, sortOrder) => {
    const [id, parent] = word.split("^");
    return { id, pageId: "p1", parentBlockId: parent ?? null, blockType: "code", content: "", attributes: "{}", sortOrder };
  });
}

describe("saving blocks nested under another block", () => {
  it.each([
    // name, blocks as the editor holds them, as the save sends them
    ["parents kept", "a b^a c^a d", "a b^a c^a d"],
    ["the parent deleted", "b^a c", "b c"],
    ["the nested block moved above its parent", "b^a a", "b a"],
    ["a parent that is itself nested", "a b^a c^b", "a b^a c^b"],
    ["a block naming itself", "a^a", "a"],
  ] as const)("%s", async (_name, held, sent) => {
    await saveContentBlocks("p1", blocks(held), 1);
    const [call] = shell.callsOf("save_content_blocks");
    const args = call.args as { blocks: ContentBlock[] };
    expect(args.blocks.map((b) => (b.parentBlockId ? `${b.id}^${b.parentBlockId}` : b.id)).join(" ")).toBe(sent);
  });
});
