import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  blobBytes,
  filePathOf,
  IMAGE_IMPORT_LIMIT_BYTES,
  imageSourcesFromTransfer,
  importImageBytes,
  placeImageBlocks,
  storeImageSources,
  type TransferLike,
} from "@/features/editor/images/client";
import type { ContentBlock } from "@/features/editor/blocks/editor-document";
import { isDirectImageUrl, vaultPathOf } from "@/features/editor/images/image-block";
import { type FakeShell, installFakeShell } from "@/test-kit/fake-shell";

function transfer(data: Record<string, string>, files: File[] = []): TransferLike {
  return { files, getData: (type) => data[type] ?? "" };
}

describe("imageSourcesFromTransfer", () => {
  it("takes image files first, by type or by extension", () => {
    const png = new File(["x"], "a.png", { type: "image/png" });
    const named = new File(["x"], "B.JPG", { type: "" });
    const text = new File(["x"], "notes.txt", { type: "text/plain" });
    expect(imageSourcesFromTransfer(transfer({ "text/uri-list": "https://x/y.png" }, [png, named, text]))).toEqual([png, named]);
  });

  it("takes the web and data pictures of pasted HTML, and drops file addresses there", async () => {
    const html =
      '<p>hi</p><img src="https://example.org/a.png"><img src="data:image/png;base64,iVBORw0K"><img src="data:image/svg+xml,%3Csvg%2F%3E">' +
      '<img src="data:image/png;base64,@@@"><img src="file:///etc/passwd.png"><img src="ftp://x/y.png">';
    const sources = imageSourcesFromTransfer(transfer({ "text/html": html }));
    expect(sources[0]).toBe("https://example.org/a.png");
    expect(sources).toHaveLength(3);
    expect((sources[1] as Blob).type).toBe("image/png");
    expect((sources[1] as Blob).size).toBe(6);
    expect(new TextDecoder().decode(await blobBytes(sources[2] as Blob))).toBe("<svg/>");
  });

  it("filters the URI list by extension before ? and #, drops repeats, and takes no file address from plain text", () => {
    const list = ["https://x/a.png?v=2", "https://x/a.png?v=2", "# comment", "https://x/page.html", "file:///home/me/b.webp", "https://x/c.txt#d.png", "ftp://x/e.png"].join("\r\n");
    const plain = ["file:///home/me/secret.png", "https://y/f.gif"].join("\n");
    expect(imageSourcesFromTransfer(transfer({ "text/uri-list": list, "text/plain": plain }))).toEqual([
      "https://x/a.png?v=2",
      "file:///home/me/b.webp",
      "https://y/f.gif",
    ]);
  });

  it.each([
    ["file:///home/me/a%20b.png", "/home/me/a b.png"],
    ["file:///C:/Users/a.png", "C:/Users/a.png"],
  ])("reads the path of %s", (url, path) => expect(filePathOf(url)).toBe(path));
});

const block = (id: string, blockType: string, content = "", attributes = "{}"): ContentBlock => ({
  id,
  pageId: "p",
  parentBlockId: null,
  blockType,
  content,
  attributes,
  sortOrder: 0,
});

describe("placeImageBlocks", () => {
  const urls = (list: ContentBlock[]) => list.map((b) => (b.blockType === "image" ? JSON.parse(b.attributes).url : b.id));
  it.each([
    ["an empty paragraph is replaced", [block("a", "paragraph", "x"), block("e", "paragraph")], "e", ["a", "1.png", "2.png"]],
    ["an empty image block is replaced", [block("i", "image"), block("b", "paragraph", "x")], "i", ["1.png", "2.png", "b"]],
    ["a paragraph with text is followed", [block("a", "paragraph", "x"), block("b", "paragraph", "y")], "a", ["a", "1.png", "2.png", "b"]],
    ["no target goes to the end", [block("a", "paragraph", "x")], null, ["a", "1.png", "2.png"]],
  ])("%s", (_, list, target, want) => {
    const placed = placeImageBlocks(list, target, ["1.png", "2.png"], "p");
    expect(urls(placed.blocks)).toEqual(want);
    expect(placed.blocks.map((b) => b.sortOrder)).toEqual(want.map((_, i) => i));
  });

  it("gives the new blocks the recording's anchor", () => {
    const anchor = { url: "rec.wav", atMs: 1200 };
    const placed = placeImageBlocks([], null, ["1.png"], "p", anchor);
    expect(JSON.parse(placed.blocks[0].attributes)).toEqual({ url: "1.png", audioAnchor: anchor });
  });
});

describe("storing pictures", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell(["main"])
      .handle("import_image_bytes", (_, call) => ({ assetId: "a", path: `blobs/${decodeURIComponent(call.headers!["x-file-name"])}` }))
      .handle("import_image_file", ({ sourcePath }) => {
        if (sourcePath.includes("bad")) throw { code: "io", message: "unreadable" };
        return { assetId: "f", path: "blobs/f.png" };
      });
  });
  afterEach(() => shell.calls.splice(0));

  it("sends a file of exactly 50 MiB with URI-encoded headers, and refuses one more byte before sending", async () => {
    const exact = { size: IMAGE_IMPORT_LIMIT_BYTES, arrayBuffer: async () => new ArrayBuffer(4) } as unknown as Blob;
    await expect(importImageBytes("p 1", exact, "é.png")).resolves.toEqual({ assetId: "a", path: "blobs/é.png" });
    expect(shell.callsOf("import_image_bytes")[0].headers).toEqual({ "x-page-id": "p%201", "x-file-name": "%C3%A9.png" });
    const over = { size: IMAGE_IMPORT_LIMIT_BYTES + 1, arrayBuffer: async () => new ArrayBuffer(4) } as unknown as Blob;
    await expect(importImageBytes("p", over, "big.png")).rejects.toThrow("“big.png” weighs more than 50 MB");
    expect(shell.callsOf("import_image_bytes")).toHaveLength(1);
  });

  it("stores files and file addresses, keeps web addresses, and stops at the first failure", async () => {
    const file = new File(["x"], "a.png", { type: "image/png" });
    expect(await storeImageSources("p", [file, "file:///tmp/f.png", "https://x/y.png"])).toEqual(["blobs/a.png", "blobs/f.png", "https://x/y.png"]);
    expect(shell.callsOf("import_image_file")[0].args).toEqual({ pageId: "p", sourcePath: "/tmp/f.png" });
    await expect(storeImageSources("p", ["file:///tmp/bad.png", file])).rejects.toMatchObject({ message: "unreadable" });
    expect(shell.callsOf("import_image_bytes")).toHaveLength(1);
  });
});

describe("image urls", () => {
  it.each([
    ["https://x/a.png", true],
    ["//cdn/a.png", true],
    ["blob:abc", true],
    ["blobs/a.png", false],
    ["./blobs/a.png", false],
  ])("%s used directly: %s", (url, want) => expect(isDirectImageUrl(url)).toBe(want));

  it.each([
    ["./blobs/a%20b.png", "blobs/a b.png"],
    ["blobs/%E0%A4%A.png", "blobs/%E0%A4%A.png"],
  ])("vault path of %s", (url, want) => expect(vaultPathOf(url)).toBe(want));
});
