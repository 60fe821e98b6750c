import { afterEach, describe, expect, it } from "vitest";
import {
  readCollapsedFolders,
  storedSidebarWidth,
  type SidebarLayout,
  useSidebarLayout,
  writeCollapsedFolders,
} from "@/features/shell/use-sidebar-layout";
import { inAct, mount } from "./render";

function setWidth(px: number) {
  Object.defineProperty(window, "innerWidth", { configurable: true, value: px });
  window.dispatchEvent(new Event("resize"));
}

let latest: SidebarLayout;
function Probe() {
  latest = useSidebarLayout();
  return null;
}

afterEach(() => {
  window.localStorage.clear();
  setWidth(1280);
});

describe("sidebar width", () => {
  it.each([
    ["1000", 480],
    ["abc", 248],
    ["150", 200],
    ["301.6", 302],
    ["-5", 248],
    [null, 248],
  ])("a stored %s opens at %i", (stored, width) => {
    if (stored !== null) window.localStorage.setItem("quorvane.sidebar.width", stored);
    expect(storedSidebarWidth()).toBe(width);
  });

  it("clamps a drag to 150 px at 200 and stores 200 only on release", () => {
    const view = mount(<Probe />);
    inAct(() => latest.resizeStart(300));
    inAct(() => latest.resizeMove(202));
    expect(latest.width).toBe(200);
    expect(document.documentElement.style.getPropertyValue("--sidebar-width")).toBe("200px");
    expect(window.localStorage.getItem("quorvane.sidebar.width")).toBeNull();
    inAct(() => latest.resizeEnd());
    expect(window.localStorage.getItem("quorvane.sidebar.width")).toBe("200");
    inAct(() => latest.resetWidth());
    expect(window.localStorage.getItem("quorvane.sidebar.width")).toBe("248");
    view.unmount();
  });

  it("collapses and stores the flag on a wide window", () => {
    const view = mount(<Probe />);
    inAct(() => latest.toggle());
    expect(latest.collapsed).toBe(true);
    expect(window.localStorage.getItem("quorvane.sidebar.collapsed")).toBe("1");
    expect(document.documentElement.getAttribute("data-sidebar-collapsed")).toBe("1");
    view.unmount();
  });

  it("shows the rail at 759 px, opens the overlay, and closes it at 800 px", () => {
    setWidth(759);
    const view = mount(<Probe />);
    expect(latest.narrow).toBe(true);
    inAct(() => latest.toggle());
    expect(latest.overlayOpen).toBe(true);
    expect(latest.collapsed).toBe(false);
    inAct(() => setWidth(800));
    expect(latest.narrow).toBe(false);
    expect(latest.overlayOpen).toBe(false);
    view.unmount();
  });

  it("closes the overlay with Escape", () => {
    setWidth(500);
    const view = mount(<Probe />);
    inAct(() => latest.toggle());
    inAct(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    });
    expect(latest.overlayOpen).toBe(false);
    view.unmount();
  });
});

describe("collapsed folders", () => {
  it.each([
    ["{not json", []],
    ['{"a":1}', []],
    ['["a",3,"b"]', ["a", "b"]],
  ])("a stored %s reads as %o", (stored, ids) => {
    window.localStorage.setItem("quorvane.pageTree.collapsed", stored);
    expect([...readCollapsedFolders()]).toEqual(ids);
  });

  it("round-trips", () => {
    writeCollapsedFolders(new Set(["x", "y"]));
    expect([...readCollapsedFolders()]).toEqual(["x", "y"]);
  });
});
