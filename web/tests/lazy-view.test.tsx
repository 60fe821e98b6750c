import { useState } from "react";
import { describe, expect, it } from "vitest";
import { lazyView, preloadLazyViews } from "@/lib/lazy-view";
import { inAct, mount, settle } from "./render";

// A code load that the test lets through (or fails) when it wants.
function gate<T>() {
  let open!: (value: T) => void;
  let fail!: (error: unknown) => void;
  let asked = 0;
  const load = () => {
    asked++;
    return new Promise<T>((resolve, reject) => {
      open = resolve;
      fail = reject;
    });
  };
  return { load, open: (v: T) => open(v), fail: (e: unknown) => fail(e), asked: () => asked };
}

function Counter({ label }: { label: string }) {
  const [n, setN] = useState(0);
  return (
    <button type="button" onClick={() => setN(n + 1)}>
      {label} {n}
    </button>
  );
}

describe("a lazy view", () => {
  it("shows its fallback until its code has come, then the view with its props, which keeps its state", async () => {
    const code = gate<typeof Counter>();
    const View = lazyView(code.load, <p>loading</p>);
    function Host() {
      const [label, setLabel] = useState("count");
      return (
        <>
          <input data-rename="" onClick={() => setLabel("again")} />
          <View label={label} />
        </>
      );
    }
    const view = mount(<Host />);
    expect(view.host.textContent).toBe("loading");
    code.open(Counter);
    await settle();
    expect(view.host.textContent).toBe("count 0");
    inAct(() => view.host.querySelector("button")!.click());
    inAct(() => view.host.querySelector<HTMLInputElement>("[data-rename]")!.click());
    expect(view.host.textContent).toBe("again 1");
    // A second copy draws at once, without asking for the code again.
    const second = mount(<View label="second" />);
    expect(second.host.textContent).toBe("second 0");
    expect(code.asked()).toBe(1);
    view.unmount();
    second.unmount();
  });

  it("starts loading on preload, before it is drawn", async () => {
    const code = gate<typeof Counter>();
    const View = lazyView(code.load);
    const loading = View.preload();
    expect(code.asked()).toBe(1);
    code.open(Counter);
    await loading;
    const view = mount(<View label="ready" />);
    expect(view.host.textContent).toBe("ready 0");
    view.unmount();
  });

  it("stays on its fallback when its code fails, and a later drawing asks again", async () => {
    const code = gate<typeof Counter>();
    const View = lazyView(code.load, "waiting");
    const errors: unknown[] = [];
    const error = console.error;
    console.error = (...args: unknown[]) => errors.push(args);
    try {
      const first = mount(<View label="x" />);
      code.fail(new Error("gone"));
      await settle();
      expect(first.host.textContent).toBe("waiting");
      expect(errors).toHaveLength(1);
      first.unmount();
      const again = mount(<View label="y" />);
      expect(code.asked()).toBe(2);
      code.open(Counter);
      await settle();
      expect(again.host.textContent).toBe("y 0");
      again.unmount();
    } finally {
      console.error = error;
    }
  });

  it("is loaded by preloadLazyViews with the lazy views that its own code declares", async () => {
    let inner: ReturnType<typeof lazyView<{ label: string }>> | null = null;
    let innerLoaded = false;
    const Outer = lazyView(async () => {
      // Code that declares a lazy view of its own as it loads.
      inner = lazyView(async () => {
        innerLoaded = true;
        return Counter;
      });
      return Counter;
    });
    await preloadLazyViews();
    expect(inner).not.toBeNull();
    expect(innerLoaded).toBe(true);
    const view = mount(<Outer label="outer" />);
    expect(view.host.textContent).toBe("outer 0");
    view.unmount();
  });
});
