// Every test ends with the contract check of the calls it made through the
// fake shell, and with a clean window.
import { afterEach, beforeAll, expect, vi } from "vitest";
import { i18n } from "@/lib/i18n";
import { preloadLazyViews } from "@/lib/lazy-view";
import { contractFaults } from "./command-contract";
import { currentFakeShell, removeFakeShell } from "./fake-shell";

// The views and the French texts that a window loads on first use are
// there from the start: a test sees each view drawn as soon as it is
// mounted, and a change of language takes effect at once.
beforeAll(async () => {
  await preloadLazyViews();
  await i18n.loadLanguages("fr");
});

afterEach(() => {
  const shell = currentFakeShell();
  const faults = shell ? shell.calls.flatMap((c) => contractFaults(c)) : [];
  removeFakeShell();
  vi.useRealTimers();
  expect(faults, "calls outside the router's table").toEqual([]);
});
