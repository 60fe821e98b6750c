import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { AppRoot } from "@/features/shell/app-root";
import { installFakeShell } from "@/test-kit/fake-shell";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function mount() {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  act(() => root.render(<AppRoot />));
  return { host, root };
}

afterEach(() => {
  delete window.__quorvaneTest;
  document.body.innerHTML = "";
});

describe("AppRoot", () => {
  it("mounts over the placeholder text", () => {
    const { host, root } = mount();
    const status = host.querySelector('[role="status"][data-app-root="mounted"]');
    expect(status?.textContent).toBe("Opening Quorvane…");
    act(() => root.unmount());
  });

  it("installs the test hooks only for a test build's bridge", () => {
    const { root } = mount();
    expect(window.__quorvaneTest).toBeUndefined();
    act(() => root.unmount());

    installFakeShell(["main"]);
    const again = mount();
    expect(typeof window.__quorvaneTest?.invokeCommand).toBe("function");
    act(() => again.root.unmount());
  });
});
