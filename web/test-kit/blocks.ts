// Block lists written as words: "a b c" is three paragraphs whose text is
// their id, "a=x" gives block a the text x, "a:heading" another type.
import type { ContentBlock } from "@/features/editor/document/types";

export function blockList(text: string, pageId = "p"): ContentBlock[] {
  return text
    .split(" ")
    .filter(Boolean)
    .map((word, sortOrder) => {
      const [head, content] = word.split("=");
      const [id, blockType] = head.split(":");
      return { id, pageId, parentBlockId: null, blockType: blockType ?? "paragraph", content: content ?? id, attributes: "{}", sortOrder };
    });
}

export function blockText(blocks: readonly Pick<ContentBlock, "id" | "blockType" | "content">[]): string {
  return blocks
    .map((b) => {
      const type = b.blockType === "paragraph" ? "" : `:${b.blockType}`;
      return b.content === b.id ? `${b.id}${type}` : `${b.id}${type}=${b.content}`;
    })
    .join(" ");
}
