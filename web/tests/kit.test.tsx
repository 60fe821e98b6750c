import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { Badge, Card, CardTitle, InputGroup, InputGroupAddon } from "@/components/ui/basic";
import { Calendar } from "@/components/ui/calendar";
import { SegmentedChoice, Slider, sliderThumbCount, Switch } from "@/components/ui/controls";
import { SidebarMenu, SidebarMenuItem } from "@/components/ui/sidebar";
import { mount } from "./render";

globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

describe("slider", () => {
  it.each([
    [3, undefined, 1],
    [[1, 2, 3], undefined, 3],
    [undefined, 4, 1],
    [undefined, [1, 9], 2],
    [undefined, undefined, 2],
  ])("value %o, default %o: %i thumbs", (value, defaultValue, count) => {
    expect(sliderThumbCount(value, defaultValue)).toBe(count);
  });

  it("draws one thumb for a single value and two at min and max for none", () => {
    const one = mount(<Slider value={3} thumbLabel="Width" />);
    expect(one.host.querySelectorAll("[data-slot=slider-thumb]")).toHaveLength(1);
    one.unmount();
    const two = mount(<Slider min={10} max={20} />);
    const inputs = [...two.host.querySelectorAll<HTMLInputElement>("[data-slot=slider-thumb] input")];
    expect(inputs.map((i) => i.value)).toEqual(["10", "20"]);
    two.unmount();
  });
});

describe("segmented choice", () => {
  it("reports the number, and pressing the pressed item changes nothing", () => {
    const onChange = vi.fn();
    const view = mount(
      <SegmentedChoice label="Size" value={5} onChange={onChange} choices={[5, 10, 20].map((v) => ({ value: v, label: `${v} px` }))} />,
    );
    const items = [...view.host.querySelectorAll<HTMLButtonElement>("[data-slot=toggle-group-item]")];
    expect(items.map((i) => i.getAttribute("aria-pressed"))).toEqual(["true", "false", "false"]);
    act(() => items[1].click());
    expect(onChange.mock.calls).toEqual([[10]]);
    act(() => items[0].click());
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(view.host.querySelector("[data-slot=toggle-group]")?.getAttribute("aria-label")).toBe("Size");
    view.unmount();
  });
});

describe("parts", () => {
  it("name themselves", () => {
    const view = mount(
      <div>
        <Card>
          <CardTitle>T</CardTitle>
        </Card>
        <Badge variant="outline">b</Badge>
        <Badge render={<a href="#x" />}>link</Badge>
        <InputGroup>
          <InputGroupAddon>@</InputGroupAddon>
        </InputGroup>
        <Switch size="sm" />
        <SidebarMenu>
          <SidebarMenuItem>x</SidebarMenuItem>
        </SidebarMenu>
        <Calendar mode="single" />
      </div>,
    );
    const slot = (s: string) => view.host.querySelector(`[data-slot="${s}"]`);
    expect(slot("card-title")?.tagName).toBe("H2");
    expect(slot("badge")?.tagName).toBe("SPAN");
    expect(view.host.querySelector("a[data-slot=badge]")).not.toBeNull();
    expect(slot("input-group")?.getAttribute("role")).toBe("group");
    expect(slot("input-group-addon")?.getAttribute("data-align")).toBe("inline-start");
    expect(slot("switch")?.getAttribute("data-size")).toBe("sm");
    expect(slot("sidebar-menu-item")?.getAttribute("data-sidebar")).toBe("menu-item");
    expect(slot("calendar")?.querySelectorAll("button").length).toBeGreaterThan(27);
    view.unmount();
  });
});
