import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BugReportDialog } from "@/lib/feedback/bug-report-dialog";
import { FeedbackProvider } from "@/lib/feedback/feedback";
import { captureScale, captureWindow, encodeCapture } from "@/lib/feedback/window-capture";
import { installFakeShell } from "@/test-kit/fake-shell";
import { type Mounted, mount, settle } from "./render";

// A canvas whose encodings have the given lengths, by quality.
function fakeCanvas(width: number, height: number, lengths: Record<string, number>) {
  const asked: number[] = [];
  return {
    asked,
    width,
    height,
    toDataURL: (_type?: string, quality?: number) => {
      asked.push(quality ?? 0);
      return `data:image/jpeg;base64,${"A".repeat(lengths[String(quality)] ?? 0)}`;
    },
    getContext: () => ({ drawImage: () => {} }),
  };
}

describe("the window capture", () => {
  it.each([
    [{ "0.75": 10 }, 10, [0.75], false],
    [{ "0.75": 800_000, "0.5": 700_000 }, 700_000, [0.75, 0.5], false],
    [{ "0.75": 900_000, "0.5": 800_000 }, 5, [0.75, 0.5], true],
    [{ "0.75": 900_000, "0.5": 800_000 }, null, [0.75, 0.5], true],
  ])("encodes %o to a text of %s", (lengths, expected, asked, downscaled) => {
    const big = fakeCanvas(1280, 801, lengths);
    const made: { width: number; height: number }[] = [];
    const result = encodeCapture(big as unknown as HTMLCanvasElement, (w, h) => {
      made.push({ width: w, height: h });
      return fakeCanvas(w, h, { "0.5": expected === 5 ? 5 : 750_000 }) as unknown as HTMLCanvasElement;
    });
    expect(result === null ? null : result.length).toBe(expected);
    expect(big.asked).toEqual(asked);
    expect(made).toEqual(downscaled ? [{ width: 768, height: 480 }] : []);
  });

  it("scales a wide window to 1280 px and gives nothing on a failure", async () => {
    expect(captureScale(2560)).toBe(0.5);
    expect(captureScale(900)).toBe(1);
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await captureWindow({ draw: () => Promise.reject(new Error("tainted")), makeCanvas: () => document.createElement("canvas") })).toBeNull();
    expect(quiet).toHaveBeenCalledWith("Could not capture the window for a bug report", expect.any(Error));
    quiet.mockRestore();
  });
});

describe("the bug report dialog", () => {
  let view: Mounted | undefined;
  afterEach(() => {
    view?.unmount();
    view = undefined;
    document.body.innerHTML = "";
  });

  const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector(sel) as T | null;

  function type(text: string) {
    const field = q<HTMLTextAreaElement>("[data-bug-description]")!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(field, text);
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
  }

  // The capture waits for a frame: the test waits for what it expects, up to a deadline.
  async function until(check: () => boolean) {
    const end = Date.now() + 5000;
    while (!check() && Date.now() < end) await settle(1);
  }

  function click(sel: string) {
    act(() => q<HTMLElement>(sel)!.click());
  }

  it("sends null as screenshot when its box is unchecked after a capture", async () => {
    const shell = installFakeShell()
      .handle("read_recent_log", () => "WARN slow: 1200 ms\n")
      .handle("plugin:app|version", () => "1.2.3")
      .handle("send_bug_report", () => "abcd1234")
      .handle("log_frontend", () => null);
    const onClose = vi.fn();
    view = mount(
      <FeedbackProvider>
        <BugReportDialog onClose={onClose} capture={async () => "SU1BR0U="} />
      </FeedbackProvider>,
    );
    await settle();
    expect(q("[data-bug-send]")!.hasAttribute("disabled")).toBe(true);
    expect(document.body.textContent).toContain("The Quorvane version (1.2.3) and your operating system are sent too.");
    expect(q("[data-bug-log]")!.textContent).toBe("WARN slow: 1200 ms\n");
    type("  It froze  ");
    click("[data-bug-screenshot]");
    await until(() => !!q("[data-bug-screenshot-image]"));
    expect(q<HTMLImageElement>("[data-bug-screenshot-image]")!.src).toBe("data:image/jpeg;base64,SU1BR0U=");
    expect(q("[data-bug-screenshot-hint]")!.textContent).toBe("The captured page, without this dialog. Only included when checked.");
    click("[data-bug-screenshot]");
    click("[data-bug-send]");
    await settle();
    expect(shell.callsOf("send_bug_report").map((c) => c.args)).toEqual([
      { report: { description: "  It froze  ", logs: "WARN slow: 1200 ms\n", screenshot: null } },
    ]);
    expect(onClose).toHaveBeenCalled();
    expect(document.body.textContent).toContain("Bug report sent (abcd1234). Thank you!");
  });

  it("leaves the logs box disabled when the log cannot be read, and stays open after a failed send", async () => {
    const shell = installFakeShell()
      .handle("read_recent_log", () => Promise.reject({ code: "io", message: "gone" }))
      .handle("plugin:app|version", () => "1.2.3")
      .handle("send_bug_report", () => Promise.reject({ code: "invalid", message: "error reports are not available" }))
      .handle("report_frontend_error", () => null)
      .handle("log_frontend", () => null);
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    const onClose = vi.fn();
    view = mount(
      <FeedbackProvider>
        <BugReportDialog onClose={onClose} capture={async () => null} />
      </FeedbackProvider>,
    );
    await settle();
    expect(quiet).toHaveBeenCalledWith("Could not read the log for a bug report", { code: "io", message: "gone" });
    const box = q<HTMLInputElement>("[data-bug-logs]")!;
    expect([box.disabled, box.checked]).toEqual([true, false]);
    expect(document.body.textContent).toContain("The log is empty.");
    click("[data-bug-screenshot]");
    await until(() => q("[data-bug-screenshot-hint]")!.textContent!.startsWith("The window could not"));
    expect(q<HTMLInputElement>("[data-bug-screenshot]")!.checked).toBe(false);
    expect(q("[data-bug-screenshot-hint]")!.textContent).toBe("The window could not be captured. Try again or send without it.");
    type("x");
    act(() => {
      q("[data-bug-description]")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true }));
    });
    await settle();
    expect(shell.callsOf("send_bug_report").map((c) => c.args)).toEqual([{ report: { description: "x", logs: null, screenshot: null } }]);
    expect(onClose).not.toHaveBeenCalled();
    expect(document.body.textContent).toContain("Could not send the bug report: error reports are not available");
    expect(q("[data-bug-send]")!.hasAttribute("disabled")).toBe(false);
    quiet.mockRestore();
  });
});
