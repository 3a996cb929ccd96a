import { describe, expect, it } from 'vitest';
import { freeSpot, type Box, type SpotAsk } from './free_spot';
import { welcomedIn, withWelcomed } from './welcomed';

const view = { viewWidth: 1024, viewHeight: 768, margin: 16 };
const card = { width: 380, height: 200 };
const covers = (at: { left: number; top: number }, size: { width: number; height: number }, o: Box) =>
  at.left < o.left + o.width && o.left < at.left + size.width && at.top < o.top + o.height && o.top < at.top + size.height;

// The dock's right end at 1024×768 and the console's back button at the top right.
const dockEnd: Box = { left: 600, top: 690, width: 416, height: 70 };
const backButton: Box = { left: 900, top: 10, width: 110, height: 44 };

describe('a free spot for the guide boxes', () => {
  it.each<[string, Partial<SpotAsk>, { left: number; top: number }]>([
    ['an empty page: the bottom end corner', { edge: 'bottom', rtl: false, obstacles: [] }, { left: 628, top: 552 }],
    ['right to left: the bottom left corner', { edge: 'bottom', rtl: true, obstacles: [] }, { left: 16, top: 552 }],
    ['the dock below: slid up above it', { edge: 'bottom', rtl: false, obstacles: [dockEnd] }, { left: 628, top: 488 }],
  ])('%s', (_, ask, at) => {
    expect(freeSpot({ ...view, ...card, edge: 'bottom', rtl: false, obstacles: [], ...ask })).toEqual(at);
  });

  it('keeps the floating button off a back button in its corner', () => {
    const pill = { width: 150, height: 36 };
    const at = freeSpot({ ...view, ...pill, edge: 'top', rtl: false, obstacles: [backButton] });
    expect(covers(at, pill, backButton)).toBe(false);
    expect(at.left).toBe(1024 - 16 - 150);
  });

  it('hides a tall dialog’s text rather than its buttons when no place is free', () => {
    const dialog: Box = { left: 190, top: 100, width: 644, height: 560 };
    const open: Box = { left: 700, top: 600, width: 120, height: 44 };
    const field: Box = { left: 200, top: 500, width: 620, height: 50 };
    const at = freeSpot({ ...view, ...card, edge: 'bottom', rtl: false, obstacles: [dialog], controls: [open, field] });
    expect(covers(at, card, open)).toBe(false);
    expect(covers(at, card, field)).toBe(false);
  });

  it('takes the place that covers least when none is free', () => {
    const wall: Box = { left: 0, top: 0, width: 1024, height: 700 };
    const at = freeSpot({ ...view, ...card, edge: 'bottom', rtl: false, obstacles: [wall] });
    expect(at.top).toBe(552);
  });
});

describe('the welcome answered by the person', () => {
  it.each([
    [undefined, 'p-1', false, ['p-1']],
    [['p-2'], 'p-1', false, ['p-2', 'p-1']],
    [['p-1'], 'p-1', true, ['p-1']],
    ['p-1', 'p-1', false, ['p-1']],
  ])('stored %j, profile %s', (stored, profile, answered, next) => {
    expect(welcomedIn(stored, profile)).toBe(answered);
    expect(withWelcomed(stored, profile)).toEqual(next);
  });
});
