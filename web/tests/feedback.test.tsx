import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { describeError } from "@/lib/feedback/describe-error";
import { pasteIntoField } from "@/lib/feedback/edit-context-menu";
import { type Feedback, FeedbackProvider, useFeedback } from "@/lib/feedback/feedback";
import { installFakeShell } from "@/test-kit/fake-shell";
import { type Mounted, mount, settle } from "./render";

let view: Mounted | undefined;

afterEach(() => {
  view?.unmount();
  view = undefined;
  document.body.innerHTML = "";
});

async function withFeedback(): Promise<Feedback> {
  let feedback: Feedback | undefined;
  function Grab() {
    feedback = useFeedback();
    return null;
  }
  view = mount(
    <FeedbackProvider>
      <Grab />
    </FeedbackProvider>,
  );
  await settle();
  return feedback!;
}

function press(key: string) {
  act(() => {
    document.activeElement?.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
  });
}

function dialog(): HTMLElement | null {
  return document.querySelector('[data-slot="alert-dialog-content"]');
}

describe("describeError", () => {
  it.each([
    [{ code: "invalid", message: "no page x to open" }, "no page x to open"],
    [new Error("broken"), "broken"],
    ["plain text", "plain text"],
    [undefined, "Unexpected error"],
    [null, "Unexpected error"],
    [42, "42"],
    [{ message: 7 }, "7"],
  ])("%o gives %s", (error, text) => {
    expect(describeError(error)).toBe(text);
  });
});

describe("useFeedback", () => {
  it("fails outside a provider", () => {
    function Lone() {
      useFeedback();
      return null;
    }
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => mount(<Lone />)).toThrow("useFeedback must be used inside a FeedbackProvider");
    error.mockRestore();
  });
});

describe("confirm", () => {
  it.each([
    [{}, "Enter", true],
    [{}, "Escape", false],
    [{ cancelByDefault: true }, "Escape", false],
  ])("%o answers %s with %s", async (options, key, answer) => {
    const feedback = await withFeedback();
    const asked = feedback.confirm({ title: "Trash the page?", body: "It goes to the trash.", ...options });
    await settle();
    expect(dialog()).not.toBeNull();
    press(key);
    await expect(asked).resolves.toBe(answer);
  });

  it("leaves Enter to the focused Cancel button when cancelling by default", async () => {
    const feedback = await withFeedback();
    const asked = feedback.confirm({ title: "t", body: "b", destructive: true, cancelByDefault: true });
    await settle();
    await vi.waitFor(() => expect(document.activeElement?.getAttribute("data-slot")).toBe("alert-dialog-cancel"));
    const focused = document.activeElement as HTMLElement;
    const event = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
    act(() => void focused.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(false);
    act(() => focused.click());
    await expect(asked).resolves.toBe(false);
  });

  it("labels a destructive confirmation Delete and shows outside text literally", async () => {
    const feedback = await withFeedback();
    void feedback.confirm({ title: "Delete “<b>x</b>”?", body: "<i>gone</i>", destructive: true });
    await settle();
    expect(document.querySelector('[data-slot="alert-dialog-action"]')?.textContent).toBe("Delete");
    expect(document.querySelector('[data-slot="alert-dialog-title"]')?.textContent).toBe("Delete “<b>x</b>”?");
    expect(dialog()!.querySelector("b, i")).toBeNull();
    await vi.waitFor(() => expect(document.activeElement?.getAttribute("data-slot")).toBe("alert-dialog-action"));
  });
});

describe("choose", () => {
  it("answers null to Escape and has no Cancel button when not cancelable", async () => {
    const feedback = await withFeedback();
    const asked = feedback.choose({
      title: "Keep which?",
      body: "",
      choices: [
        { id: "mine", label: "Mine" },
        { id: "theirs", label: "Theirs", destructive: true },
      ],
      cancelable: false,
    });
    await settle();
    expect(document.querySelector('[data-slot="alert-dialog-cancel"]')).toBeNull();
    await vi.waitFor(() => expect(document.activeElement?.textContent).toBe("Mine"));
    press("Escape");
    await expect(asked).resolves.toBeNull();
  });

  it("answers the chosen id", async () => {
    const feedback = await withFeedback();
    const asked = feedback.choose({ title: "t", body: "b", choices: [{ id: "a", label: "A" }, { id: "b", label: "B" }] });
    await settle();
    const b = [...document.querySelectorAll("button")].find((x) => x.textContent === "B")!;
    act(() => b.click());
    await expect(asked).resolves.toBe("b");
  });
});

describe("report", () => {
  it("shows the action and the error's text and sends a handled error report", async () => {
    const shell = installFakeShell().handle("report_frontend_error", () =>
      Promise.reject({ code: "shell", message: "shell error: the command handler panicked" }),
    );
    const feedback = await withFeedback();
    act(() => feedback.report("Could not create the page", { code: "database", message: "disk full" }));
    await settle();
    expect(document.body.textContent).toContain("Could not create the page: disk full");
    expect(shell.callsOf("report_frontend_error")[0].args).toMatchObject({
      error: { kind: "handled", name: "Error", message: "Error: disk full", action: "Could not create the page" },
    });
  });
});

describe("notices", () => {
  it("keep an error until it is closed, and let an information notice go after 4 s", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    const feedback = await withFeedbackFake();
    act(() => {
      feedback.notify("Saved", "success");
      feedback.notify("Could not save: disk full", "error");
    });
    await act(async () => {
      vi.advanceTimersByTime(100);
    });
    expect(document.body.textContent).toContain("Saved");
    await act(async () => {
      vi.advanceTimersByTime(4500);
    });
    await act(async () => {
      vi.advanceTimersByTime(1000);
    });
    expect(document.body.textContent).not.toContain("Saved");
    expect(document.body.textContent).toContain("Could not save: disk full");
  });
});

async function withFeedbackFake(): Promise<Feedback> {
  let feedback: Feedback | undefined;
  function Grab() {
    feedback = useFeedback();
    return null;
  }
  view = mount(
    <FeedbackProvider>
      <Grab />
    </FeedbackProvider>,
  );
  await act(async () => {
    vi.advanceTimersByTime(10);
  });
  return feedback!;
}

describe("edit context menu", () => {
  function rightClick(target: Element) {
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 10, clientY: 10 });
    act(() => void target.dispatchEvent(event));
    return event;
  }

  it("shows no menu on plain text without a selection, and never the web view's own", async () => {
    await withFeedback();
    const p = document.createElement("p");
    p.textContent = "plain";
    document.body.appendChild(p);
    expect(rightClick(p).defaultPrevented).toBe(true);
    expect(document.querySelector('[role="menu"]')).toBeNull();
  });

  it("offers the four edit entries in a field", async () => {
    await withFeedback();
    const input = document.createElement("input");
    document.body.appendChild(input);
    rightClick(input);
    const menu = document.querySelector('[role="menu"]')!;
    expect(menu.getAttribute("aria-label")).toBe("Quorvane context menu");
    expect([...menu.querySelectorAll('[role="menuitem"]')].map((m) => m.getAttribute("data-action"))).toEqual([
      "cut",
      "copy",
      "paste",
      "selectAll",
    ]);
    expect(document.activeElement).toBe(input);
  });

  it("pastes over the selected characters and leaves the caret after the text", () => {
    const input = document.createElement("input");
    input.value = "abcdef";
    document.body.appendChild(input);
    input.setSelectionRange(0, 3);
    const seen: string[] = [];
    input.addEventListener("input", () => seen.push(input.value));
    pasteIntoField(input, "XY");
    expect(input.value).toBe("XYdef");
    expect([input.selectionStart, input.selectionEnd]).toEqual([2, 2]);
    expect(seen).toEqual(["XYdef"]);
  });
});

describe("two open questions", () => {
  it("give the keys to the newer one", async () => {
    const feedback = await withFeedback();
    const choice = feedback.choose({ title: "c", body: "", choices: [{ id: "ok", label: "OK" }], cancelable: false });
    await settle();
    const confirmation = feedback.confirm({ title: "t", body: "b" });
    await settle();
    press("Escape");
    await expect(confirmation).resolves.toBe(false);
    press("Escape");
    await expect(choice).resolves.toBeNull();
  });
});
