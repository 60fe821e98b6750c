// The saving of one text box: a 350 ms debounce, one chain of writes per
// box, the updatedAt each save must name, and the deletion of a box that was
// emptied. Kept apart from the component so that its order can be tested.
import { i18n } from "@/lib/i18n";
import { registerFlusher, trackWrite } from "@/lib/pending-writes";
import {
  createPdfAnnotation,
  deletePdfAnnotation,
  errorText,
  type PdfAnnotation,
  type PdfAnnotationFields,
  updatePdfAnnotation,
} from "./client";
import { BOX_MIN } from "./geometry";
import { sanitizeRichText } from "./sanitize";

export const TEXT_BOX_SAVE_MS = 350;
export const DRAFT_PREFIX = "draft-";

export function newDraftId(): string {
  try {
    return DRAFT_PREFIX + crypto.randomUUID();
  } catch {
    return DRAFT_PREFIX + `${Date.now().toString(36)}${Math.random().toString(36).slice(2)}`;
  }
}

export function isDraftId(id: string): boolean {
  return id.startsWith(DRAFT_PREFIX);
}

/** What the saver reads of the box on screen. */
export type BoxEditor = {
  /** The editor's text and HTML. */
  text: () => string;
  html: () => string;
  /** Its measured size in page points (already at least 48 × 30). */
  size: () => { width: number; height: number };
  /** Whether the box is still on the page. */
  mounted: () => boolean;
  setDirty: (dirty: boolean) => void;
  setEditable: (editable: boolean) => void;
};

export type BoxPlace = {
  pageId: string;
  assetId: string;
  pdfPageIndex: number;
  documentHash: string;
};

export type BoxEvents = {
  /** A stored value, from a creation or an update. */
  onStored: (annotation: PdfAnnotation, draftId: string | null) => void;
  onDeleted: (id: string) => void;
  /** A new box that was never stored goes away. */
  onDropped: () => void;
  onError: (text: string) => void;
};

/** The fields of a box that are not its text: position, colour, size of type. */
export type BoxStyle = { rectX: number; rectY: number; color: number; fontSize: number | null; background: number | null };

export class TextBoxSaver {
  stored: PdfAnnotation | null;
  readonly draftId: string | null;
  dirty = false;
  private edits = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private chain: Promise<unknown> = Promise.resolve();
  private highestUpdatedAt: number;
  private answeringUpdatedAt: number | null = null;
  private deletion: { cancelled: boolean; sent: boolean; done: Promise<void> } | null = null;
  private stopFlusher: () => void;

  constructor(
    stored: PdfAnnotation | null,
    draftId: string | null,
    private place: () => BoxPlace,
    public style: BoxStyle,
    private editor: BoxEditor,
    private events: BoxEvents,
  ) {
    this.stored = stored;
    this.draftId = draftId;
    this.highestUpdatedAt = stored?.updatedAt ?? 0;
    this.stopFlusher = registerFlusher(() => this.flush());
  }

  dispose(): void {
    this.stopFlusher();
  }

  get deletionPending(): boolean {
    return !!this.deletion && !this.deletion.sent;
  }

  /** A newer value of the box from the native side or another write. */
  seen(annotation: PdfAnnotation): void {
    this.stored = annotation;
    this.highestUpdatedAt = Math.max(this.highestUpdatedAt, annotation.updatedAt);
  }

  private setDirty(d: boolean): void {
    this.dirty = d;
    this.editor.setDirty(d);
  }

  /** Typing or focusing takes the box back from an unsent deletion. */
  touch(): void {
    if (this.deletion && !this.deletion.sent) this.deletion.cancelled = true;
  }

  schedule(force = false): void {
    if (this.deletion && !this.deletion.cancelled) return;
    const size = this.editor.size();
    const rich = sanitizeRichText(this.editor.html());
    const s = this.stored;
    if (!force && !this.dirty && s && rich === (s.richContent ?? "") && size.width === s.rectWidth && size.height === s.rectHeight) return;
    this.setDirty(true);
    this.edits++;
    if (this.timer) clearTimeout(this.timer);
    const edit = this.edits;
    this.timer = setTimeout(() => this.run(edit), TEXT_BOX_SAVE_MS);
  }

  private run(edit: number): Promise<unknown> {
    this.timer = null;
    const next = this.chain.then(() => trackWrite(this.save(edit)));
    this.chain = next.catch(() => {});
    return this.chain;
  }

  private fields(): PdfAnnotationFields {
    const size = this.editor.size();
    const text = this.editor.text().replace(/\s+$/, "");
    const rich = sanitizeRichText(this.editor.html());
    return {
      rectX: this.style.rectX,
      rectY: this.style.rectY,
      rectWidth: Math.max(BOX_MIN.width, size.width),
      rectHeight: Math.max(BOX_MIN.height, size.height),
      color: this.style.color,
      content: text === "" ? null : text,
      richContent: rich === "" ? null : rich,
      fontSize: this.style.fontSize,
      background: this.style.background,
    };
  }

  private async save(edit: number): Promise<void> {
    if (edit !== this.edits) return;
    const f = this.fields();
    try {
      let answer: PdfAnnotation | null = null;
      if (!this.stored) {
        if (f.content === null) {
          if (edit === this.edits) this.setDirty(false);
          return;
        }
        const place = this.place();
        const created = await createPdfAnnotation({ ...place, expectedHash: place.documentHash, annotationType: "text", ...f });
        const wanted = this.editor.mounted() || this.editor.text().trim() !== "";
        if (!wanted) {
          await deletePdfAnnotation(created.id, created.updatedAt);
          return;
        }
        this.seen(created);
        answer = created;
        this.events.onStored(created, this.draftId);
      } else {
        if (f.content === null) {
          if (edit === this.edits) this.setDirty(false);
          return;
        }
        const expected = this.answeringUpdatedAt ?? this.stored.updatedAt;
        answer = await updatePdfAnnotation(this.stored.id, f, expected);
        this.seen(answer);
        this.events.onStored(answer, null);
      }
      if (edit === this.edits) {
        this.setDirty(false);
        this.answeringUpdatedAt = null;
      } else {
        this.answeringUpdatedAt = answer.updatedAt;
      }
    } catch (failure) {
      this.events.onError(errorText(failure));
    }
  }

  /** The editor lost the focus holding no text: the box goes. */
  deleteEmptied(): Promise<void> {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.edits++;
    this.setDirty(false);
    if (!this.stored && !this.deletion) {
      this.events.onDropped();
      return Promise.resolve();
    }
    if (this.deletion && !this.deletion.cancelled) return this.deletion.done;
    const mark = { cancelled: false, sent: false, done: Promise.resolve() };
    this.deletion = mark;
    mark.done = this.chain.then(async () => {
      if (mark.cancelled || !this.stored) {
        if (this.deletion === mark) this.deletion = null;
        if (mark.cancelled) this.schedule(true);
        return;
      }
      mark.sent = true;
      this.editor.setEditable(false);
      const id = this.stored.id;
      try {
        await trackWrite(deletePdfAnnotation(id, this.highestUpdatedAt));
        this.events.onDeleted(id);
      } catch (failure) {
        this.editor.setEditable(true);
        this.events.onError(errorText(failure));
      } finally {
        if (this.deletion === mark) this.deletion = null;
      }
    });
    this.chain = mark.done;
    return mark.done;
  }

  /** Saves at once what waits in the timer. */
  saveNow(): Promise<unknown> {
    if (!this.timer) return this.chain;
    clearTimeout(this.timer);
    return this.run(this.edits);
  }

  async flush(): Promise<void> {
    if (this.dirty && this.editor.text().trim() === "") await this.deleteEmptied();
    await this.saveNow();
    await this.chain;
    if (this.dirty) throw new Error(i18n.t("pdf:errors.textUnsaved"));
  }
}
