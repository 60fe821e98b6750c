import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { UpdateNotice } from "@/features/shell/update-notice";
import { resetAppEventsForTests } from "@/lib/app-events";
import { installFakeShell } from "@/test-kit/fake-shell";
import { type Mounted, mount, settle } from "./render";

let view: Mounted | undefined;
afterEach(() => {
  view?.unmount();
  view = undefined;
  document.body.innerHTML = "";
  resetAppEventsForTests();
});

const card = () => document.querySelector("[data-update-notice]");
const click = (sel: string) => act(() => (document.querySelector(sel) as HTMLElement).click());

function feedbackSpy(confirmAnswer = true) {
  return { report: vi.fn(), confirm: vi.fn(async () => confirmAnswer) };
}

const offer = (version: string, extra: Record<string, unknown> = {}) => ({ version, ready: false, downloadUrl: null, urgent: false, ...extra });

describe("the update notice", () => {
  it("shows no card for an update with neither a restart nor a download", async () => {
    installFakeShell().handle("pending_update", () => offer("2.0.0"));
    view = mount(<UpdateNotice feedback={feedbackSpy()} />);
    await settle();
    expect(card()).toBeNull();
  });

  it("shows a newer version after an earlier one was put off", async () => {
    const shell = installFakeShell().handle("pending_update", () => offer("1.0.0", { downloadUrl: "https://d.example/1" }));
    view = mount(<UpdateNotice feedback={feedbackSpy()} />);
    await settle();
    expect(card()?.textContent).toContain("Quorvane 1.0.0 is available");
    click("[data-update-later]");
    expect(card()).toBeNull();
    act(() => shell.emitNative("quorvane://update-available", offer("1.0.0", { downloadUrl: "https://d.example/1" })));
    expect(card()).toBeNull();
    act(() => shell.emitNative("quorvane://update-available", offer("2.0.0", { ready: true })));
    expect(card()?.textContent).toContain("Quorvane 2.0.0 is ready");
    expect(card()?.textContent).toContain("Restart to use it, or keep working: it installs at the next launch.");
  });

  it("asks at once for an urgent ready update, then shows the busy card while it installs", async () => {
    let finish: () => void = () => {};
    const shell = installFakeShell()
      .handle("pending_update", () => offer("3.0.0", { ready: true, urgent: true }))
      .handle("install_update", () => new Promise<void>((r) => (finish = r)));
    const feedback = feedbackSpy(true);
    let answer: (yes: boolean) => void = () => {};
    feedback.confirm.mockImplementation(() => new Promise<boolean>((r) => (answer = r)));
    view = mount(<UpdateNotice feedback={feedback} />);
    await settle();
    expect(feedback.confirm).toHaveBeenCalledWith({
      title: "Important update: Quorvane 3.0.0",
      body: "This update fixes an important problem. Restart now to install it.",
      confirmLabel: "Restart now",
    });
    expect(card()).toBeNull();
    await act(async () => answer(true));
    await settle();
    expect(shell.callsOf("install_update")).toHaveLength(1);
    expect(card()?.textContent).toContain("Installing the update and restarting Quorvane…");
    expect(card()?.textContent).toContain("Restarting…");
    expect((document.querySelector("[data-update-action]") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => finish());
  });

  it.each([
    [{ ready: true }, "install_update", "Could not install the update"],
    [{ downloadUrl: "https://d.example/p" }, "open_update_download", "Could not open the update download"],
  ])("reports a failed action for %o and lets it be retried", async (extra, cmd, action) => {
    let fail = true;
    const shell = installFakeShell()
      .handle("pending_update", () => offer("4.0.0", extra))
      .handle(cmd, () => (fail ? Promise.reject({ code: "invalid", message: "no update is ready" }) : null));
    const feedback = feedbackSpy();
    view = mount(<UpdateNotice feedback={feedback} />);
    await settle();
    click("[data-update-action]");
    await settle();
    expect(feedback.report).toHaveBeenCalledWith(action, { code: "invalid", message: "no update is ready" });
    expect((document.querySelector("[data-update-action]") as HTMLButtonElement).disabled).toBe(false);
    fail = false;
    click("[data-update-action]");
    await settle();
    expect(shell.callsOf(cmd)).toHaveLength(2);
  });
});
