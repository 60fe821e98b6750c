import { describe, expect, it } from "vitest";
import { pastedHtmlToInline } from "@/features/editor/blocks/editable-text";
import {
  externalLinkUrl,
  isColourValue,
  renderInlineMarkdown,
  sanitizeLinkUrl,
  serializeInlineMarkdown,
} from "@/features/editor/markdown/inline";

const roundTrip = (text: string) => serializeInlineMarkdown(renderInlineMarkdown(text));

describe("inline Markdown", () => {
  it.each([
    ["**bold** text", "<strong>bold</strong> text"],
    ["__bold__ text", "<strong data-mark=\"__\">bold</strong> text"],
    ["*it* and _it_", "<em>it</em> and <em data-mark=\"_\">it</em>"],
    ["~~gone~~", "<del>gone</del>"],
    ["`a **b** <c>`", "<code>a **b** &lt;c&gt;</code>"],
    ["<u>under</u>", "<u>under</u>"],
    ["a & b < c > d \" e ' f", "a &amp; b &lt; c &gt; d &quot; e &#39; f"],
    ["line\nnext", "line<br>next"],
    ["snake_case_name", "snake_case_name"],
    ["2 * 3 * 4", "2 * 3 * 4"],
    ["**a", "**a"],
  ])("renders %j", (text, html) => {
    expect(renderInlineMarkdown(text)).toBe(html);
  });

  it.each([
    "**bold** and __bold__",
    "*italic* then _italic_ end",
    "~~struck~~ text",
    "`code` and `a*b*c`",
    "[a link](https://example.org/a_b_c?x=1&y=2)",
    "[mail](mailto:me@example.org)",
    "![a picture](images/p.png)",
    "<u>underlined</u> text",
    '<span style="color: #e06c75;">red</span>',
    '<span style="color: #e06c75; background: #5c4b1f;">both</span>',
    "[[Linear algebra]] notes",
    "$x^2$ and $\\frac{a}{b}$",
    "a & b < c > d \" e ' f",
    "a <b>not bold</b>",
    "two\nlines",
    "**bold [link](https://x.org)** after",
    "price $5 and $6",
  ])("keeps %j through the editable element", (text) => {
    expect(roundTrip(text)).toBe(text);
  });

  it("sanitises the addresses of links and pictures, which are then stored as #", () => {
    expect(renderInlineMarkdown("[x](javascript:alert(1))")).toContain('href="#"');
    expect(roundTrip("[x](JavaScript:alert)")).toBe("[x](#)");
    expect(roundTrip("![p](data:image/png;base64,AAAA)")).toBe("![p](#)");
  });

  it("opens links in a new browsing context without referrer", () => {
    const html = renderInlineMarkdown("[a](https://example.org)");
    expect(html).toBe('<a href="https://example.org" target="_blank" rel="noreferrer">a</a>');
  });

  it("loads no remote picture but keeps its address", () => {
    const el = document.createElement("div");
    el.innerHTML = renderInlineMarkdown("![r](https://example.org/p.png) ![l](images/l.png)");
    const [remote, local] = [...el.querySelectorAll("img")];
    expect(remote.hasAttribute("src")).toBe(false);
    expect(local.getAttribute("src")).toBe("images/l.png");
    expect(remote.getAttribute("contenteditable")).toBe("false");
    expect(remote.hasAttribute("data-inline-markdown-image")).toBe(true);
    expect(serializeInlineMarkdown(el)).toBe("![r](https://example.org/p.png) ![l](images/l.png)");
  });

  it.each([
    ['<span style="position: absolute;">x</span>', "literal"],
    ['<span style="color: url(https://e.org/a);">x</span>', "literal"],
    ['<span style="background: image(red);">x</span>', "literal"],
    ['<span style="color: expression(alert(1));">x</span>', "literal"],
    ['<span style="color: red; position: fixed;">x</span>', '<span style="color: red;">x</span>'],
    ['<span style="background-color: rgb(1, 2, 3);">x</span>', '<span style="background: rgb(1, 2, 3);">x</span>'],
  ])("checks every declaration of %j", (text, expected) => {
    const el = document.createElement("div");
    el.innerHTML = renderInlineMarkdown(text);
    if (expected === "literal") {
      expect(el.querySelector("span")).toBeNull();
      expect(el.textContent).toBe(text);
    } else {
      expect(serializeInlineMarkdown(el)).toBe(expected);
    }
  });

  it("pairs a closing tag with the latest unclosed opening and leaves strays as text", () => {
    const el = document.createElement("div");
    el.innerHTML = renderInlineMarkdown("<u>a <u>b</u> c</u> d</u>");
    expect(el.querySelectorAll("u")).toHaveLength(2);
    expect(el.textContent).toBe("a b c d</u>");
  });

  it("shows a wiki link as a chip and stores it in brackets again", () => {
    const el = document.createElement("div");
    el.innerHTML = renderInlineMarkdown("see [[My page]]");
    const chip = el.querySelector("[data-wiki-link]")!;
    expect(chip.textContent).toBe("@My page");
    expect(chip.getAttribute("contenteditable")).toBe("false");
    chip.insertAdjacentText("afterend", " more");
    expect(serializeInlineMarkdown(el)).toBe("see [[My page]] more");
  });

  it("reads what the web view's editing commands make", () => {
    expect(serializeInlineMarkdown('<b>b</b><i>i</i><font color="#61afef">c</font><span>plain</span>')).toBe(
      '**b***i*<span style="color: #61afef;">c</span>plain',
    );
    expect(serializeInlineMarkdown("<b> spaced </b>x")).toBe(" **spaced** x");
    expect(serializeInlineMarkdown("a<div>b</div><div><br></div>")).toBe("a\nb\n");
    expect(serializeInlineMarkdown("<a>no address</a>")).toBe("[no address](#)");
    expect(serializeInlineMarkdown("a\u200bb")).toBe("ab");
  });

  it("escapes code blocks only", () => {
    expect(renderInlineMarkdown("**a** <b>", false)).toBe("**a** &lt;b&gt;");
  });
});

describe("sanitizeLinkUrl", () => {
  it.each([
    ["https://example.org", "https://example.org"],
    ["HTTP://example.org", "HTTP://example.org"],
    ["mailto:a@b.c", "mailto:a@b.c"],
    ["tel:+331234", "tel:+331234"],
    ["page#anchor", "page#anchor"],
    ["/relative/path", "/relative/path"],
    ["javascript:alert(1)", "#"],
    ["JaVaScRiPt:alert(1)", "#"],
    ["data:text/html,<script>", "#"],
    ["file:///etc/passwd", "#"],
    ["vbscript:x", "#"],
    [" javascript:alert(1)", "#"],
    ["\tjavascript:x", "#"],
    ["java\u0000script:x", "#"],
    ["https://a b", "#"],
    ["x\u007f", "#"],
  ])("%j gives %j", (address, expected) => {
    expect(sanitizeLinkUrl(address)).toBe(expected);
  });
});

describe("colour values", () => {
  it.each([
    ["#e06c75", true],
    ["#fff", true],
    ["rgb(1, 2, 3)", true],
    ["rgba(1,2,3,0.5)", true],
    ["hsl(120, 50%, 50%)", true],
    ["rebeccapurple", true],
    ["url(x)", false],
    ["image(red)", false],
    ["calc(1px)", false],
    ["red !important", false],
    ["#ggg", false],
    ["", false],
  ])("%j is a colour: %s", (value, ok) => {
    expect(isColourValue(value)).toBe(ok);
  });
});

describe("bookmark and embed addresses", () => {
  it.each([
    ["https://example.org/a", "https://example.org/a"],
    ["  http://example.org ", "http://example.org"],
    ["mailto:a@b.c", "mailto:a@b.c"],
    ["javascript:alert(1)", null],
    ["data:text/html,x", null],
    ["file:///etc/passwd", null],
    ["example.org", null],
    ["/inside/the/app", null],
    ["", null],
  ])("%j opens as %j", (address, expected) => {
    expect(externalLinkUrl(address)).toBe(expected);
  });
});

describe("pasted markup", () => {
  it.each([
    ["<p>plain <b>bold</b> <i>it</i></p>", "plain **bold** *it*"],
    ['<a href="javascript:alert(1)" onclick="x()">bad</a> <a href="https://e.org">ok</a>', "[bad](#) [ok](https://e.org)"],
    ['<img src="https://tracker.example/p.gif"><img src="file:///etc/passwd">text', "text"],
    ["<script>alert(1)</script><style>p{}</style><iframe src=x></iframe>kept", "kept"],
    ['<span style="color: red; background: url(https://x)">tinted</span>', '<span style="color: red;">tinted</span>'],
    ['<svg><image href="https://x"/></svg><u>under</u>', "<u>under</u>"],
  ])("%j gives %j", (html, stored) => {
    expect(pastedHtmlToInline(html)).toBe(stored);
  });
});

describe("hostile stored text", () => {
  it.each([
    "[[<img src=x onerror=alert(1)>]]",
    '[x" onmouseover="alert(1)](https://e.org)',
    '![a" onerror="alert(1)](images/p.png)',
    "$\\x\" onclick=\"alert(1)$",
    '<span style="color: red;" onclick="alert(1)">x</span>',
    "<script>alert(1)</script><iframe src=https://e.org></iframe>",
    "[x](javascript&#58;alert(1))",
  ])("%j makes no handler, script, frame or script address", (text) => {
    const el = document.createElement("div");
    el.innerHTML = renderInlineMarkdown(text);
    for (const node of el.querySelectorAll("*")) {
      expect(node.tagName).not.toMatch(/^(SCRIPT|IFRAME|OBJECT|EMBED)$/);
      for (const attribute of node.attributes) {
        expect(attribute.name.startsWith("on"), attribute.name).toBe(false);
        if (attribute.name === "href" || attribute.name === "src") {
          expect(["https:", "http:", "mailto:", "tel:"]).toContain(new URL(attribute.value, "https://base.example/").protocol);
        }
      }
    }
  });
});
