// Every test ends with the contract check of the calls it made through the
// fake shell, and with a clean window.
import { afterEach, expect, vi } from "vitest";
import { contractFaults } from "./command-contract";
import { currentFakeShell, removeFakeShell } from "./fake-shell";

afterEach(() => {
  const shell = currentFakeShell();
  const faults = shell ? shell.calls.flatMap((c) => contractFaults(c)) : [];
  removeFakeShell();
  vi.useRealTimers();
  expect(faults, "calls outside the router's table").toEqual([]);
});
