// The window's catalogue facility and the language it speaks.
import i18next, { type i18n as I18n } from "i18next";
import { initReactI18next } from "react-i18next";
import { invokeCommand } from "../invoke";
import { isInsideShell } from "../shell-bridge";
import { en } from "./en";

export const namespaces = [
  "audio",
  "common",
  "database",
  "editor",
  "export",
  "ink",
  "onboarding",
  "pdf",
  "settings",
  "shell",
  "study",
] as const;

export type UiLanguage = "en" | "fr";

type Tree = { [key: string]: string | Tree };

// French counts of a million and more fall in the "many" category, which the
// catalogues do not write: they show the "_other" form.
function withManyForms(tree: Tree): Tree {
  const out: Tree = {};
  for (const [key, value] of Object.entries(tree)) {
    if (typeof value === "string") {
      out[key] = value;
      if (key.endsWith("_other")) {
        const many = key.slice(0, -"_other".length) + "_many";
        if (!(many in tree)) out[many] = value;
      }
    } else {
      out[key] = withManyForms(value);
    }
  }
  return out;
}

export const catalogues = { en: en as unknown as Tree };

let french: Promise<Tree> | null = null;

/** The French catalogue, loaded on first use: an English window never parses it. */
export function frenchCatalogue(): Promise<Tree> {
  french ??= import("./fr").then(
    (m) => m.fr as unknown as Tree,
    (failure) => {
      // The next change to French tries again.
      french = null;
      throw failure;
    },
  );
  return french;
}

// English is built in; French comes through here the first time a change
// of language asks for it (changeLanguage resolves once it is there).
const laterLanguages = {
  type: "backend" as const,
  init() {},
  read(language: string, namespace: string, done: (failure: unknown, data?: Tree) => void) {
    if (language !== "fr") return done(null, {});
    frenchCatalogue().then(
      (tree) => done(null, withManyForms(tree)[namespace] as Tree),
      (failure) => done(failure),
    );
  },
};

export const i18n: I18n = i18next.createInstance();
i18n.use(initReactI18next).use(laterLanguages).init({
  resources: { en: catalogues.en as unknown as Record<string, Tree> },
  partialBundledLanguages: true,
  lng: "en",
  fallbackLng: "en",
  ns: [...namespaces],
  defaultNS: "common",
  initAsync: false,
  // Every text is rendered as React text, never as markup.
  interpolation: { escapeValue: false },
  react: { useSuspense: false },
  returnNull: false,
});

let languageRequest = 0;

function normalizeLanguage(value: unknown): UiLanguage {
  return value === "fr" ? "fr" : "en";
}

/** Resolves the `language` setting and switches to it, unless a newer call started meanwhile. */
export async function applyLanguage(setting?: string): Promise<UiLanguage> {
  const request = ++languageRequest;
  const value = setting ?? "system";
  // A chosen French loads its texts while the language is resolved.
  if (value === "fr") frenchCatalogue().catch(() => {});
  const answer = isInsideShell()
    ? normalizeLanguage(await invokeCommand<string>("resolve_language", { setting: value }))
    : normalizeLanguage(value === "fr" ? "fr" : (typeof navigator !== "undefined" ? navigator.language : "en").slice(0, 2));
  if (request === languageRequest) {
    await i18n.changeLanguage(answer);
    document.documentElement.lang = answer;
  }
  return answer;
}

/** Translates `ns:key` through the window's instance. */
export function t(key: string, values?: Record<string, unknown>): string {
  return i18n.t(key, values) as string;
}
