// What the live camera scanner takes from its frames: a code counts once it
// was seen in 2 frames in a row, and is forgotten (so that showing it again
// takes it again) once it has been missing from 6 frames and unseen for
// 900 ms. Codes outside the aiming frame are not seen at all.

export type FrameItem = string | [string, number, number];

export interface AimingFrame {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const SEEN_TO_COUNT = 2;
const MISSED_TO_FORGET = 6;
const UNSEEN_MS = 900;

interface Track {
  run: number;
  missed: number;
  lastSeen: number;
  counted: boolean;
}

export class FrameRule {
  private readonly tracks = new Map<string, Track>();
  constructor(private readonly frame?: AimingFrame) {}

  /** The codes of the frame that count now (each once until forgotten). */
  feed(items: readonly FrameItem[], now: number): string[] {
    const seen = new Set<string>();
    for (const item of items) {
      const [code, x, y] = typeof item === 'string' ? [item, undefined, undefined] : item;
      const text = typeof code === 'string' ? code.trim() : '';
      if (text === '') continue;
      if (this.frame && x !== undefined && y !== undefined) {
        const f = this.frame;
        if (x < f.left || x > f.right || y < f.top || y > f.bottom) continue;
      }
      seen.add(text);
    }
    const taken: string[] = [];
    for (const code of seen) {
      const t = this.tracks.get(code) ?? { run: 0, missed: 0, lastSeen: now, counted: false };
      t.run = t.missed === 0 ? t.run + 1 : 1;
      t.missed = 0;
      t.lastSeen = now;
      if (!t.counted && t.run >= SEEN_TO_COUNT) {
        t.counted = true;
        taken.push(code);
      }
      this.tracks.set(code, t);
    }
    for (const [code, t] of this.tracks) {
      if (seen.has(code)) continue;
      t.missed += 1;
      t.run = 0;
      if (t.missed >= MISSED_TO_FORGET && now - t.lastSeen >= UNSEEN_MS) this.tracks.delete(code);
    }
    return taken;
  }
}
