import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as client from "@/features/collections/client";
import { CollectionCell } from "@/features/collections/collection-panel";
import { CollectionsSection, keptSelection } from "@/features/collections/collections-section";
import { PropertyDialog } from "@/features/collections/property-dialog";
import { CollectionPanel } from "@/features/collections/collection-panel";
import type { ConfirmRequest, Feedback } from "@/lib/feedback/feedback";
import { pendingWriteCount } from "@/lib/pending-writes";
import { installFakeShell } from "@/test-kit/fake-shell";
import { type Mounted, mount, settle } from "./render";

const fake = vi.hoisted(() => ({ reports: [] as string[], questions: [] as unknown[] }));

vi.mock("@/lib/feedback/feedback", async (original) => {
  const real = await original<typeof import("@/lib/feedback/feedback")>();
  const feedback: Feedback = {
    notify: () => {},
    report: (action) => void fake.reports.push(action),
    confirm: async (request: ConfirmRequest) => {
      fake.questions.push(request);
      return true;
    },
    choose: async () => null,
  };
  return { ...real, useFeedback: () => feedback };
});

let view: Mounted | undefined;
beforeEach(() => {
  fake.reports.length = 0;
  fake.questions.length = 0;
});
afterEach(() => {
  view?.unmount();
  view = undefined;
  document.body.innerHTML = "";
});

const collection = (id: string, name = id): client.CollectionView => ({ id, workspaceId: "w", name, viewType: "table", updatedAt: 1 });
const property = (id: string, propertyType: string, config = "{}"): client.CollectionProperty => ({ id, collectionId: "c", name: id, propertyType, config, sortOrder: 0 });
const row = (id: string, values: Record<string, string> = {}): client.CollectionRow => ({ id, collectionId: "c", title: id, sortOrder: 0, values, computed: {} });
const data = (properties: client.CollectionProperty[], rows: client.CollectionRow[]): client.CollectionData => ({ collection: collection("c", "Books"), properties, rows });

function setValue(input: HTMLInputElement | HTMLSelectElement, text: string) {
  const proto = input instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event(input instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}

describe("the collection client layer", () => {
  it.each([
    [() => client.listCollections("w"), "list_collections", { workspaceId: "w" }, false],
    [() => client.getCollection("c"), "get_collection", { collectionId: "c" }, false],
    [() => client.createCollection("w", "N", "board"), "create_collection", { workspaceId: "w", name: "N", viewType: "board" }, true],
    [() => client.updateCollection("c", "N", "list"), "update_collection", { collectionId: "c", name: "N", viewType: "list" }, true],
    [() => client.deleteCollection("c"), "delete_collection", { collectionId: "c" }, true],
    [() => client.addCollectionRow("c", "Untitled"), "add_collection_row", { collectionId: "c", title: "Untitled" }, true],
    [() => client.updateCollectionRow("r", " T "), "update_collection_row", { rowId: "r", title: " T " }, true],
    [() => client.deleteCollectionRow("r"), "delete_collection_row", { rowId: "r" }, true],
    [() => client.setCollectionValue("r", "p", "1"), "set_collection_value", { rowId: "r", propertyId: "p", value: "1" }, true],
    [() => client.addCollectionProperty("c", "P", "text", null), "add_collection_property", { collectionId: "c", name: "P", propertyType: "text", config: null }, true],
    [() => client.updateCollectionProperty("p", "P", "{}"), "update_collection_property", { propertyId: "p", name: "P", config: "{}" }, true],
    [() => client.deleteCollectionProperty("p"), "delete_collection_property", { propertyId: "p" }, true],
  ])("wrapper %# sends its command; writes count as pending", async (call, cmd, args, write) => {
    const shell = installFakeShell();
    let finish: (v: unknown) => void = () => {};
    shell.handle(cmd, () => new Promise((r) => (finish = r)));
    const running = call();
    expect(pendingWriteCount()).toBe(write ? 1 : 0);
    finish(null);
    await running;
    expect(pendingWriteCount()).toBe(0);
    expect(shell.callsOf(cmd).map((c) => c.args)).toEqual([args]);
  });
});

describe("board groups", () => {
  const labels = (d: client.CollectionData) => client.boardGroups(d).groups.map((g) => [g.label ?? g.key, g.rows.map((r) => r.id)]);

  it("without a select or checkbox property gives one group of every row", () => {
    expect(labels(data([property("n", "number")], [row("a"), row("b")]))).toEqual([["\u0000items", ["a", "b"]]]);
  });

  it("by a checkbox gives true, false and no value in first-row order", () => {
    const d = data([property("t", "text"), property("done", "checkbox")], [row("a", { done: "false" }), row("b"), row("c", { done: "true" }), row("d", { done: "false" })]);
    expect(labels(d)).toEqual([
      ["false", ["a", "d"]],
      ["\u0000none", ["b"]],
      ["true", ["c"]],
    ]);
  });

  it("of an empty collection is one empty Items group", () => {
    expect(labels(data([property("s", "select")], []))).toEqual([["\u0000items", []]]);
  });
});

describe("a relation cell", () => {
  it("shows no choice for a value that is not JSON, and sends a valid array on the next choice", async () => {
    const shell = installFakeShell();
    shell.handle("get_collection", () => data([], [row("x"), row("y")]));
    const onValue = vi.fn();
    const rel = property("rel", "relation", JSON.stringify({ collectionId: "other" }));
    view = mount(<CollectionCell row={row("r", { rel: "not json [" })} property={rel} onValue={onValue} onRelatedFailure={() => {}} />);
    await settle();
    const select = document.querySelector<HTMLSelectElement>("select")!;
    expect([...select.selectedOptions]).toEqual([]);
    act(() => {
      select.options[1].selected = true;
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(JSON.parse(onValue.mock.calls[0][0])).toEqual(["y"]);
  });
});

describe("PropertyDialog", { timeout: 30_000 }, () => {
  async function dialog(d: client.CollectionData, edited: client.CollectionProperty | null, collections = [collection("c", "Books"), collection("o", "Authors")]) {
    const shell = installFakeShell();
    shell.handle("add_collection_property", () => null);
    shell.handle("update_collection_property", () => null);
    shell.handle("get_collection", () => data([property("t1", "number")], []));
    const onSaved = vi.fn();
    view = mount(<PropertyDialog data={d} collections={collections} property={edited} onClose={() => {}} onSaved={onSaved} />);
    await settle();
    const q = <T extends Element>(s: string) => document.querySelector<T>(s)!;
    const save = async () => {
      act(() => q<HTMLButtonElement>("[data-property-save]").click());
      await settle();
    };
    return { shell, q, save, onSaved };
  }

  it("writes a formula's expression and falls back to the name Property", async () => {
    const d = await dialog(data([], []), null);
    setValue(d.q("[data-property-name]"), "  ");
    setValue(d.q("[data-property-type]"), "formula");
    setValue(d.q("[data-property-expression]"), "Price * Quantity");
    await d.save();
    expect(d.shell.callsOf("add_collection_property")[0].args).toEqual({ collectionId: "c", name: "Property", propertyType: "formula", config: '{"expression":"Price * Quantity"}' });
    expect(d.onSaved).toHaveBeenCalled();
  });

  it("points a relation at the first other collection by default", async () => {
    const d = await dialog(data([], []), null);
    setValue(d.q("[data-property-type]"), "relation");
    await d.save();
    expect(d.shell.callsOf("add_collection_property")[0].args).toMatchObject({ name: "New property", propertyType: "relation", config: '{"collectionId":"o"}' });
  });

  it("stores an empty relation id for a rollup in a collection without relations", async () => {
    const d = await dialog(data([], []), null);
    setValue(d.q("[data-property-type]"), "rollup");
    await settle();
    await d.save();
    expect(JSON.parse((d.shell.callsOf("add_collection_property")[0].args as { config: string }).config)).toEqual({ relationPropertyId: "", targetPropertyId: "t1", aggregation: "sum" });
  });

  it("keeps an existing property's old name when the name is blank, and its config", async () => {
    const existing = property("Price", "number", '{"x":1}');
    const d = await dialog(data([existing], []), existing);
    setValue(d.q("[data-property-name]"), "   ");
    await d.save();
    expect(d.shell.callsOf("update_collection_property")[0].args).toEqual({ propertyId: "Price", name: "Price", config: '{"x":1}' });
  });
});

describe("CollectionPanel", () => {
  it("renaming to blanks stores Untitled database", async () => {
    const shell = installFakeShell();
    shell.handle("get_collection", () => data([], []));
    shell.handle("list_collections", () => [collection("c", "Books")]);
    shell.handle("update_collection", () => null);
    view = mount(<CollectionPanel collectionId="c" />);
    await settle();
    const name = document.querySelector<HTMLInputElement>("[data-collection-name]")!;
    setValue(name, "   ");
    act(() => name.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    await settle();
    expect(shell.callsOf("update_collection")[0].args).toEqual({ collectionId: "c", name: "Untitled database", viewType: "table" });
  });
});

describe("CollectionsSection", { timeout: 30_000 }, () => {
  it("keeps the selection while it exists, else takes the first", () => {
    const list = [collection("a"), collection("b")];
    expect(keptSelection(list, "b")).toBe("b");
    expect(keptSelection(list, "gone")).toBe("a");
    expect(keptSelection([], "a")).toBeNull();
  });

  it("deleting the selected collection selects the first one left", async () => {
    const shell = installFakeShell();
    let list = [collection("a", "Alpha"), collection("b", "Beta"), collection("c", "Gamma")];
    shell.handle("list_collections", () => list);
    shell.handle("get_collection", ({ collectionId }) => ({ ...data([], []), collection: list.find((c) => c.id === collectionId) }));
    shell.handle("delete_collection", ({ collectionId }) => {
      list = list.filter((c) => c.id !== collectionId);
    });
    view = mount(<CollectionsSection workspaceId="w" />);
    await settle();
    act(() => document.querySelector<HTMLElement>('[data-collection-tab="b"]')!.click());
    await settle();
    act(() => document.querySelector<HTMLElement>('[data-delete-collection="b"]')!.click());
    await settle();
    expect(shell.callsOf("delete_collection")[0].args).toEqual({ collectionId: "b" });
    expect(document.querySelector('[aria-selected="true"]')!.getAttribute("data-collection-tab")).toBe("a");
    expect(document.querySelector("[data-collection-panel]")!.getAttribute("data-collection-panel")).toBe("a");
  });
});
