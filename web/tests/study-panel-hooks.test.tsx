// The two hooks every planner panel builds on: one save at a time, and a
// list read again with the newest read winning.
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { type ListLoad, useListLoad } from "@/features/study/list-load";
import { type SubmitGuard, useSubmitGuard } from "@/features/study/submit-guard";
import { deferred } from "@/test-kit/deferred";
import { type Mounted, mount, settle } from "./render";

let view: Mounted | undefined;
afterEach(() => {
  view?.unmount();
  view = undefined;
});

describe("one save at a time", () => {
  let guard: SubmitGuard;
  const busyShown: boolean[] = [];
  function Form() {
    guard = useSubmitGuard((on) => busyShown.push(on));
    return <span data-busy={String(guard.busy)} />;
  }

  it("drops a second press while the first runs, answering its stand-in, and is free again after a failure", async () => {
    view = mount(<Form />);
    const first = deferred<string>();
    let started = 0;
    let a!: Promise<string>;
    let b!: Promise<string>;
    await act(async () => {
      a = guard.run(() => {
        started += 1;
        return first.promise;
      }, "busy");
      b = guard.run(async () => {
        started += 1;
        return "second";
      }, "busy");
    });
    expect(await b).toBe("busy");
    expect(guard.running()).toBe(true);
    expect(view.host.querySelector("span")!.dataset.busy).toBe("true");
    await act(async () => {
      first.resolve("first");
      expect(await a).toBe("first");
    });
    await settle();
    expect(started).toBe(1);
    expect(view.host.querySelector("span")!.dataset.busy).toBe("false");

    await act(async () => {
      await guard.run(() => Promise.reject(new Error("refused")), "busy").catch(() => {});
    });
    expect(guard.running()).toBe(false);
    let again!: string;
    await act(async () => {
      again = await guard.run(async () => "again", "busy");
    });
    expect(again).toBe("again");
    expect(busyShown.slice(0, 4)).toEqual([true, false, true, false]);
  });
});

describe("a list read again", () => {
  let loaded: ListLoad<string[]>;
  let reads: ReturnType<typeof deferred<string[]>>[];
  let reported: unknown[];
  function Panel() {
    loaded = useListLoad<string[]>(
      [],
      () => {
        const read = deferred<string[]>();
        reads.push(read);
        return read.promise;
      },
      (failure) => reported.push(failure),
    );
    return <span>{loaded.list.join(",")}</span>;
  }

  it("keeps the newest read's answer, marks a failed read and keeps the list, and drops answers after the panel went", async () => {
    reads = [];
    reported = [];
    view = mount(<Panel />);
    let older!: Promise<void>;
    let newer!: Promise<void>;
    act(() => {
      older = loaded.load();
      newer = loaded.load();
    });
    reads[1].resolve(["new"]);
    reads[0].resolve(["old"]);
    await act(async () => {
      await Promise.all([older, newer]);
    });
    expect(view.host.textContent).toBe("new");

    let failing!: Promise<void>;
    act(() => {
      failing = loaded.load();
    });
    reads[2].reject({ code: "error.io", message: "the list could not be read" });
    await act(async () => {
      await failing;
    });
    expect(loaded.failed).toBe(true);
    expect(view.host.textContent).toBe("new");
    expect(reported).toEqual([{ code: "error.io", message: "the list could not be read" }]);

    let late!: Promise<void>;
    act(() => {
      late = loaded.load((failure) => reported.push(["own", failure]));
    });
    view.unmount();
    view = undefined;
    reads[3].reject("gone");
    await late;
    expect(reported).toHaveLength(1);
  });
});
