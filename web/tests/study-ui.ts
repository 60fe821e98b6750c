// Reaching the study forms in the test document: fields by their label,
// buttons by their text, the question dialogs and the notices.
import { act } from "react";
import { settle } from "./render";

export const $ = (selector: string, root: ParentNode = document) => root.querySelector<HTMLElement>(selector);
export const $$ = (selector: string, root: ParentNode = document) => [...root.querySelectorAll<HTMLElement>(selector)];

/** The control a label names: by its `aria-label`, else through a label's `for`, else inside the label. */
export function field<T extends HTMLElement = HTMLInputElement>(label: string, root: ParentNode = document): T {
  const named = $$("input, select, textarea, button", root).find((c) => c.getAttribute("aria-label") === label);
  if (named) return named as T;
  const found = $$("label", root).find((l) => l.textContent?.trim() === label || l.firstChild?.textContent?.trim() === label) as HTMLLabelElement | undefined;
  if (!found) throw new Error(`no field ${label}`);
  const control = found.htmlFor ? document.getElementById(found.htmlFor) : found.querySelector("input, select, textarea, button");
  if (!control) throw new Error(`no control for ${label}`);
  return control as T;
}

export function button(text: string, root: ParentNode = document): HTMLButtonElement {
  const found = findButton(text, root);
  if (!found) throw new Error(`no button ${text}`);
  return found;
}

export function findButton(text: string, root: ParentNode = document): HTMLButtonElement | undefined {
  return $$("button", root).find((b) => b.textContent?.trim() === text || b.getAttribute("aria-label") === text) as HTMLButtonElement | undefined;
}

export function type(control: HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement, value: string) {
  const proto = control instanceof HTMLSelectElement ? HTMLSelectElement.prototype : control instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(control, value);
    control.dispatchEvent(new Event(control instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}

export function blur(control: HTMLElement) {
  act(() => {
    control.dispatchEvent(new FocusEvent("blur", { bubbles: false }));
    control.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
  });
}

export async function click(target: HTMLElement | string, root: ParentNode = document) {
  const el = typeof target === "string" ? button(target, root) : target;
  act(() => el.click());
  await settle();
}

export function key(target: EventTarget, k: string, extra: KeyboardEventInit = {}) {
  act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...extra })));
}

/** The open question dialog, if any. */
export const question = () => $('[data-feedback="choose"]') ?? $('[data-feedback="confirm"]');

/** Answers the open question with the button of `text`. */
export async function answer(text: string) {
  const dialog = question();
  if (!dialog) throw new Error(`no question open to answer ${text}`);
  await click(button(text, dialog));
}

export async function submit(root: ParentNode = document) {
  await click($("[data-study-submit]", root)!);
}

/** The text of the form's error line. */
export const formError = (root: ParentNode = document) => $("[data-study-dialog] [role=alert]", root)?.textContent ?? null;

export const toasts = () => $$("[data-sonner-toast]").map((t) => t.textContent ?? "");
