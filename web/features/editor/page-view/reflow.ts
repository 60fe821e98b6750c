// Moves a page's handwriting with its text: 250 ms after the last change, and
// never while a stroke is drawn or written; one reflow runs, one more may wait.
export const REFLOW_DELAY_MS = 250;

export type BlockPlace = { blockId: string; x: number; y: number; height: number };

export type ReflowOptions = {
  send: (layerId: string, blocks: BlockPlace[]) => Promise<{ moved: number }>;
  positions: () => BlockPlace[];
  /** False while fonts or pictures of the content are still loading. */
  settled: () => boolean;
  /** The canvas reloads its strokes. */
  reload: (layerId: string) => void;
  report: (error: unknown) => void;
};

export class InkReflow {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private layer: string | null = null;
  private running = false;
  private again = false;
  private owner: number | null = null;
  private pendingWrite = false;
  private dirty = false;
  private stale = false;
  private lastSent = "";
  private reported = false;

  constructor(private readonly options: ReflowOptions) {}

  setLayer(layerId: string | null): void {
    if (layerId === this.layer) return;
    this.layer = layerId;
    this.again = false;
    this.stale = false;
    this.lastSent = "";
    this.reported = false;
    this.dirty = true;
    this.schedule();
  }

  /** Strokes changed: positions must be sent even when the blocks did not move. */
  strokesChanged(): void {
    this.dirty = true;
    this.schedule();
  }

  setOwner(pointerId: number | null): void {
    const released = this.owner !== null && pointerId === null;
    this.owner = pointerId;
    if (released) this.schedule();
  }

  setPendingWrite(pending: boolean): void {
    const ended = this.pendingWrite && !pending;
    this.pendingWrite = pending;
    if (ended) this.schedule();
  }

  schedule = (): void => {
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.run();
    }, REFLOW_DELAY_MS);
  };

  dispose(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.layer = null;
  }

  private busy(): boolean {
    return this.owner !== null || this.pendingWrite;
  }

  private async run(): Promise<void> {
    const layer = this.layer;
    if (!layer || this.busy()) return;
    if (this.running) {
      this.again = true;
      return;
    }
    if (!this.options.settled()) {
      this.schedule();
      return;
    }
    const blocks = this.options.positions();
    const text = JSON.stringify(blocks);
    if (blocks.length > 0 && (this.dirty || text !== this.lastSent)) {
      this.running = true;
      this.dirty = false;
      try {
        const reply = await this.options.send(layer, blocks);
        if (this.layer !== layer) return;
        this.lastSent = text;
        if (reply && reply.moved > 0) this.stale = true;
      } catch (error) {
        if (this.layer !== layer) return;
        this.dirty = true;
        if (!this.reported) {
          this.reported = true;
          this.options.report(error);
        }
      } finally {
        this.running = false;
      }
    }
    if (this.stale && !this.busy() && this.layer === layer) {
      this.stale = false;
      this.options.reload(layer);
    }
    if (this.again) {
      this.again = false;
      this.schedule();
    }
  }
}
