// Where the guide's own small boxes (the welcome card, the floating "Guide"
// button) may sit without hiding a control of the page: a person must still
// reach the dock's last buttons, a dialog's buttons or a screen's back button
// while the card waits for an answer.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface SpotAsk {
  width: number;
  height: number;
  /** The window's inner size. */
  viewWidth: number;
  viewHeight: number;
  /** Which edge the box prefers; it slides away from it until it is free. */
  edge: 'top' | 'bottom';
  /** Right to left: the end side is the left one. */
  rtl: boolean;
  margin: number;
  obstacles: readonly Box[];
  /**
   * The controls among the obstacles (a dialog's buttons and fields): when
   * every place covers something, a place that hides a control is taken
   * only if every other one does too.
   */
  controls?: readonly Box[];
}

// Any area of a control hidden outweighs the whole window of text hidden.
const CONTROL_WEIGHT = 1e7;

const STEP = 8;

function overlap(a: Box, b: Box): number {
  const w = Math.min(a.left + a.width, b.left + b.width) - Math.max(a.left, b.left);
  const h = Math.min(a.top + a.height, b.top + b.height) - Math.max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

/**
 * The top-left corner for a box of the asked size: at the preferred edge on
 * the end side when nothing is there, else slid along the end side, then
 * along the start side, then in the middle, until it covers no obstacle.
 * When every place covers one, the place that covers the least, a
 * control's area counting far above any other.
 */
export function freeSpot(ask: SpotAsk): { left: number; top: number } {
  const { width, height, viewWidth, viewHeight, margin } = ask;
  const endX = Math.max(margin, viewWidth - margin - width);
  const startX = margin;
  const columns = [ask.rtl ? startX : endX, ask.rtl ? endX : startX, Math.max(margin, (viewWidth - width) / 2)];
  const lowest = Math.max(margin, viewHeight - margin - height);
  const rows: number[] = [];
  for (let i = 0; margin + i * STEP <= lowest; i += 1) rows.push(ask.edge === 'top' ? margin + i * STEP : lowest - i * STEP);
  if (rows.length === 0) rows.push(margin);
  let best = { left: columns[0], top: rows[0] };
  let least = Infinity;
  for (const left of columns) {
    for (const top of rows) {
      const box = { left, top, width, height };
      let covered = 0;
      for (const o of ask.obstacles) {
        covered += overlap(box, o);
        if (covered >= least) break;
      }
      if (covered === 0) return { left, top };
      for (const c of ask.controls ?? []) {
        if (covered >= least) break;
        covered += CONTROL_WEIGHT * overlap(box, c);
      }
      if (covered < least) {
        least = covered;
        best = { left, top };
      }
    }
  }
  return best;
}
