// Where the ink surface meets selection: select mode and pen-button lassos
// hand their gestures to the canvas's `InkSelection`.
import type { InkLayerModel } from "./layer-model";

export type SelectionStart = {
  shift?: boolean;
  /** The gesture is a lasso started by a pen button (or the eraser end set to lasso). */
  buttonLasso?: boolean;
  /** The tool active when the gesture began. */
  tool?: string;
  /** Page units per screen pixel. */
  scale?: number;
  /** Points drawn before the gesture turned into a lasso (stride 5). */
  path?: readonly number[];
};

export type InkSelection = {
  begin: (x: number, y: number, lasso: boolean, start?: SelectionStart) => void;
  move: (x: number, y: number, info?: { shift?: boolean }) => void;
  finish: (cancelled: boolean) => void;
  /** Whether a press at (x, y) lands on the selection's box or handles. */
  hits: (x: number, y: number) => boolean;
  insert: (strokes: unknown[], x: number, y: number) => void;
  /** The tool a pen-button selection was made under, while it stays interactive. */
  lent?: () => string | null;
  /** Ends a lent selection. */
  release?: () => void;
};

export type SelectionFactory = (model: InkLayerModel) => InkSelection;

let factory: SelectionFactory = () => ({ begin() {}, move() {}, finish() {}, hits: () => false, insert() {} });

export function makeInkSelection(model: InkLayerModel): InkSelection {
  return factory(model);
}

export function setInkSelectionFactory(next: SelectionFactory): void {
  factory = next;
}
