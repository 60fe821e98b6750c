import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { applyLanguage, catalogues, frenchCatalogue, i18n, namespaces } from "@/lib/i18n";
import { installFakeShell } from "@/test-kit/fake-shell";

type Tree = { [key: string]: string | Tree };

function flatten(tree: Tree, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [key, value] of Object.entries(tree)) {
    const name = prefix ? `${prefix}.${key}` : key;
    if (typeof value === "string") out.set(name, value);
    else for (const [k, v] of flatten(value, name)) out.set(k, v);
  }
  return out;
}

const placeholders = (text: string) => [...text.matchAll(/\{\{\s*([^,}\s]+)[^}]*\}\}/g)].map((m) => m[1]).sort();

afterEach(async () => {
  await i18n.changeLanguage("en");
});

describe("catalogues", () => {
  const en = flatten(catalogues.en);
  let fr = new Map<string, string>();
  beforeAll(async () => {
    fr = flatten(await frenchCatalogue());
  });

  it("hold the same keys and placeholders in both languages, with both plural forms", () => {
    expect(Object.keys(catalogues.en).sort()).toEqual([...namespaces].sort());
    expect([...fr.keys()].sort()).toEqual([...en.keys()].sort());
    for (const [key, text] of en) expect(placeholders(fr.get(key)!), key).toEqual(placeholders(text));
    for (const key of en.keys()) {
      const plural = /_(one|other)$/.exec(key);
      if (!plural) continue;
      const stem = key.slice(0, -plural[0].length);
      expect(en.has(`${stem}_one`) && en.has(`${stem}_other`), stem).toBe(true);
    }
  });

  it("use French spacing before colons and semicolons and inside guillemets", () => {
    for (const [key, text] of fr) {
      expect(text, key).not.toMatch(/[^\u00a0]:|[^\u202f];|«[^\u00a0]|[^\u00a0]»/);
    }
  });

  it("keep French verbs apart where English has two: recording is never saving", () => {
    const frenchOf = (englishTest: (text: string) => boolean) => new Set([...en].filter(([, text]) => englishTest(text)).map(([key]) => fr.get(key)!));
    const saving = frenchOf((text) => /^Save( |$)/.test(text));
    const recording = frenchOf((text) => /^Record( |$)/.test(text));
    expect(saving.size).toBeGreaterThan(0);
    expect(recording.size).toBeGreaterThan(0);
    for (const text of recording) expect(saving.has(text), text).toBe(false);
  });

  it("write sizes in octets in French and name the ink colour with one spelling", () => {
    expect(["bytes", "kilobytes", "megabytes"].map((unit) => fr.get(`export.size.${unit}`))).toEqual(["{{value}}\u00a0o", "{{value}}\u00a0Ko", "{{value}}\u00a0Mo"]);
    const inkColour = [...en.values()].flatMap((text) => text.match(/ink colou?r/gi) ?? []);
    expect(new Set(inkColour.map((w) => w.toLowerCase()))).toEqual(new Set(["ink color"]));
  });

  it("choose plural forms and format counts in the current language", async () => {
    expect(i18n.t("shell:palette.results", { count: 1 })).toBe("1 result");
    expect(i18n.t("shell:palette.results", { count: 1200 })).toBe("1,200 results");
    await i18n.changeLanguage("fr");
    expect(i18n.t("shell:palette.results", { count: 0 })).toBe("0 résultat");
    expect(i18n.t("shell:palette.results", { count: 2_000_000 })).toMatch(/^2\s000\s000 résultats$/);
  });

  it("insert values as they are", () => {
    expect(i18n.t("common:errors.importTooLarge", { file: "<b>x</b>.md", megabytes: 25 })).toBe(
      "“<b>x</b>.md” weighs more than 25 MB, the most this import accepts",
    );
  });
});

describe("applyLanguage", () => {
  it("ends in the later language when answers come back in reverse order", async () => {
    const answers: Record<string, (v: string) => void> = {};
    installFakeShell().handle(
      "resolve_language",
      (args) => new Promise<string>((resolve) => (answers[args.setting] = resolve)),
    );
    const first = applyLanguage("fr");
    const second = applyLanguage("en");
    await Promise.resolve();
    answers.en("en");
    await second;
    answers.fr("fr");
    await expect(first).resolves.toBe("fr");
    expect(i18n.language).toBe("en");
    expect(document.documentElement.lang).toBe("en");
  });

  it("switches texts and the document language", async () => {
    const shell = installFakeShell().handle("resolve_language", () => "fr");
    await applyLanguage(undefined);
    expect(shell.callsOf("resolve_language")[0].args).toEqual({ setting: "system" });
    expect(document.documentElement.lang).toBe("fr");
    expect(i18n.t("shell:closing.saving")).toBe("Enregistrement avant la fermeture…");
  });

  it("holds only English until French is asked for, and a change to French brings its texts", async () => {
    vi.resetModules();
    const fresh = await import("@/lib/i18n");
    expect(fresh.i18n.hasResourceBundle("en", "shell")).toBe(true);
    expect(fresh.i18n.hasResourceBundle("fr", "shell")).toBe(false);
    installFakeShell().handle("resolve_language", () => "fr");
    await fresh.applyLanguage("fr");
    expect(fresh.i18n.t("shell:closing.saving")).toBe("Enregistrement avant la fermeture…");
    // The French "many" forms fall back to "_other", as in the built-in texts.
    expect(fresh.i18n.t("shell:palette.results", { count: 2_000_000 })).toMatch(/^2\s000\s000 résultats$/);
  });

  it("leaves the language as it is when the answer fails", async () => {
    installFakeShell().handle("resolve_language", () => Promise.reject({ code: "invalid", message: "no" }));
    await expect(applyLanguage("fr")).rejects.toEqual({ code: "invalid", message: "no" });
    expect(i18n.language).toBe("en");
  });
});
