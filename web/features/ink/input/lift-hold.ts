// Bridges a pen lift that is followed at once by a new contact (a flipped
// pen, a barrel button changing), so the gesture can go on in another mode.
import { SIDE, SECOND } from "./buttons";
import { MATCH_WINDOW_MS, type NativePenTrack, nativeSampleAt } from "./matching";

export const HOLD_MS = 40;
export const HOLD_RADIUS_PX = 12;
export const HOLD_FRESH_MS = 250;

type Point = { pointerId: number; pointerType: string; timeStamp: number; clientX: number; clientY: number };
type ToolState = { eraser: boolean; barrel: number };

export type Hold = {
  pointerId: number;
  pointerType: string;
  time: number;
  x: number;
  y: number;
  deadline: number;
  contact: number;
  tool: ToolState | null;
  terminal: unknown;
};

export type Settled =
  | "pending"
  | { switched: { end: "eraser" | "tip"; barrel: number } | null; held: Hold; contact: number | null };

export class PenLiftHold {
  private hold: Hold | null = null;
  private resumed: { hold: Hold; at: number } | null = null;

  /** Holds a lift open for 40 ms when native pen data is fresh; answers the deadline or null. */
  release(lift: Point, terminalEvent: unknown, track: NativePenTrack | null): number | null {
    if (lift.pointerType === "touch" || !track || lift.timeStamp - track.seenAt > HOLD_FRESH_MS) {
      this.hold = null;
      return null;
    }
    const at = nativeSampleAt(track.points, lift.timeStamp + track.skew, -1);
    this.hold = {
      pointerId: lift.pointerId,
      pointerType: lift.pointerType,
      time: lift.timeStamp,
      x: lift.clientX,
      y: lift.clientY,
      deadline: lift.timeStamp + HOLD_MS,
      contact: at ? at.contact : track.contacts,
      tool: at ? { eraser: at.eraser, barrel: at.barrel & (SIDE | SECOND) } : null,
      terminal: terminalEvent,
    };
    this.resumed = null;
    return this.hold.deadline;
  }

  holds(pointerId: number): boolean {
    return (this.hold?.pointerId === pointerId && !this.resumed) || this.resumed?.hold.pointerId === pointerId;
  }

  current(): Hold | null {
    return this.resumed?.hold ?? this.hold;
  }

  isResumed(pointerId: number): boolean {
    return this.resumed?.hold.pointerId === pointerId;
  }

  press(down: Point): "resume" | "flush" | null {
    const h = this.hold;
    if (!h) return null;
    if (
      down.pointerId === h.pointerId &&
      down.pointerType === h.pointerType &&
      down.timeStamp >= h.time &&
      down.timeStamp <= h.deadline &&
      Math.hypot(down.clientX - h.x, down.clientY - h.y) <= HOLD_RADIUS_PX
    ) {
      this.resumed = { hold: h, at: down.timeStamp };
      this.hold = null;
      return "resume";
    }
    return "flush";
  }

  /** True when the held pointer hovered more than 12 px away. */
  hover(move: Point): boolean {
    const h = this.hold;
    if (!h || move.pointerId !== h.pointerId) return false;
    return Math.hypot(move.clientX - h.x, move.clientY - h.y) > HOLD_RADIUS_PX;
  }

  /** Ends the hold of this pointer and hands it over. */
  take(pointerId: number): Hold | null {
    const h = this.hold?.pointerId === pointerId ? this.hold : this.resumed?.hold.pointerId === pointerId ? this.resumed.hold : null;
    if (h) {
      this.hold = null;
      this.resumed = null;
    }
    return h;
  }

  settle(pointerId: number, track: NativePenTrack | null, now: number): Settled | null {
    const r = this.resumed;
    if (!r || r.hold.pointerId !== pointerId) return null;
    const first = track?.points.find((p) => p.contact > r.hold.contact) ?? null;
    let found: { end: "eraser" | "tip"; barrel: number; contact: number } | null = null;
    if (first) found = { end: first.eraser ? "eraser" : "tip", barrel: (first.barrel ?? 0) & (SIDE | SECOND), contact: first.contact };
    else if (track && now - r.at <= MATCH_WINDOW_MS) return "pending";
    this.resumed = null;
    const before = r.hold.tool ?? { eraser: false, barrel: 0 };
    const changed = !!found && ((found.end === "eraser") !== before.eraser || found.barrel !== before.barrel);
    return { switched: found && changed ? { end: found.end, barrel: found.barrel } : null, held: r.hold, contact: found?.contact ?? null };
  }

  reset(): void {
    this.hold = null;
    this.resumed = null;
  }
}
