// Renames of the page title: sent 250 ms after the last input, one after
// another in typing order; a flush sends a scheduled one at once.
export const RENAME_DELAY_MS = 250;

/** The title as stored: every line break with the blanks around it becomes one blank. */
export function foldTitle(text: string): string {
  return text.replace(/[ \t\u00a0]*[\r\n]+[ \t\u00a0\r\n]*/g, " ");
}

export type RenameOptions = {
  send: (title: string) => Promise<void>;
  /** The title the record holds now. */
  stored: () => string;
  onRenamed: (title: string) => void;
  onFailed: (error: unknown) => void;
};

export class RenameQueue {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private scheduled: string | null = null;
  private chain: Promise<void> = Promise.resolve();

  constructor(private readonly options: RenameOptions) {}

  input(title: string): void {
    this.cancel();
    if (title === this.options.stored()) return;
    this.scheduled = title;
    this.timer = setTimeout(() => this.run(), RENAME_DELAY_MS);
  }

  cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.scheduled = null;
  }

  /** Sends a scheduled rename now and waits for every rename sent so far. */
  flush = (): Promise<void> => {
    if (this.scheduled !== null) this.run();
    return this.chain;
  };

  private run(): void {
    const title = this.scheduled;
    this.cancel();
    if (title === null) return;
    this.chain = this.chain.then(async () => {
      try {
        await this.options.send(title);
        this.options.onRenamed(title);
      } catch (error) {
        this.options.onFailed(error);
      }
    });
  }
}
