// Moving between the text fields of one checklist with the arrow keys.

export function caretToEnd(field: HTMLInputElement | HTMLTextAreaElement): void {
  field.focus();
  const end = field.value.length;
  try {
    field.setSelectionRange(end, end);
  } catch {
    /* some input types have no selection */
  }
}

/** Focuses the previous (-1) or next (+1) text field of the same checklist; answers whether there was one. */
export function focusChecklistField(from: HTMLElement, direction: -1 | 1): boolean {
  const list = from.closest("[data-checklist]");
  if (!list) return false;
  const fields = [...list.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>("[data-checklist-input]")];
  const index = fields.indexOf(from as HTMLTextAreaElement);
  const target = index < 0 ? undefined : fields[index + direction];
  if (!target) return false;
  caretToEnd(target);
  return true;
}

/** The lines of a pasted text, trimmed, empty ones left out. */
export function pastedLines(text: string): string[] {
  return text
    .split(/\r\n|\r|\n/)
    .map((l) => l.trim())
    .filter((l) => l !== "");
}
