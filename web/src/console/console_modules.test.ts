import { describe, expect, it } from 'vitest';
import type { Viewer } from '../shell/guards';
import { CHORD_ARM_MS, ChordState, chordTarget, consoleDate, consoleModules, isConsoleKey } from './console_modules';

const all = (p: string) => p !== '/management/repairs'; // no repairs screen in this front end
const manager: Viewer = { openMode: false, account: { role: 'manager', permissions: {} } };
const reportsOnly: Viewer = { openMode: false, account: { role: 'cashier', permissions: { canViewReports: true } } };
const open: Viewer = { openMode: true, account: null };

describe('console modules and chords', () => {
  it('offers the modules the viewer may open, the phone connection to managers only', () => {
    expect(consoleModules(reportsOnly, all).map((m) => [m.path, m.chord])).toEqual([['/management/reports', 'r']]);
    const paths = consoleModules(manager, all).map((m) => m.path);
    expect(paths[0]).toBe('/management');
    expect(paths).toContain('/management/connect');
    expect(paths).not.toContain('/management/repairs');
    expect(consoleModules(open, all).map((m) => m.path)).toContain('/management/connect');
  });

  it.each([
    // [keys with their times, viewer, where it leads]
    [[['g', 0], ['p', 500]], manager, '/management/products'],
    [[['g', 0], ['p', CHORD_ARM_MS + 1]], manager, undefined],
    [[['p', 0]], manager, undefined],
    [[['g', 0], ['g', 100]], reportsOnly, '/register'],
    [[['g', 0], [',', 100]], reportsOnly, '/settings'],
    [[['g', 0], ['p', 100]], reportsOnly, undefined],
    [[['g', 0], ['r', 100]], reportsOnly, '/management/reports'],
    [[['g', 0], ['n', 100]], reportsOnly, undefined],
    [[['g', 0], ['x', 100], ['p', 200]], manager, undefined],
    [[['g', 0], ['g', 2000], ['d', 2100]], manager, '/management'],
  ] as [[string, number][], Viewer, string | undefined][])('%j leads to %s', (keys, viewer, path) => {
    const modules = consoleModules(viewer, all);
    const state = new ChordState();
    let went: string | undefined;
    for (const [key, at] of keys) {
      const outcome = state.press(key, at, (k) => chordTarget(k, viewer, modules));
      if (outcome.kind === 'go') went = outcome.path;
    }
    expect(went).toBe(path);
  });

  it('leaves keys typed in fields or with modifiers alone, and dates the status bar dd/mm/yyyy', () => {
    const plain = { ctrlKey: false, altKey: false, metaKey: false };
    expect(isConsoleKey({ ...plain, target: { tagName: 'DIV' } as unknown as EventTarget })).toBe(true);
    expect(isConsoleKey({ ...plain, target: { tagName: 'input' } as unknown as EventTarget })).toBe(false);
    expect(isConsoleKey({ ...plain, target: { tagName: 'DIV', isContentEditable: true } as unknown as EventTarget })).toBe(false);
    expect(isConsoleKey({ ...plain, ctrlKey: true, target: null })).toBe(false);
    expect(consoleDate(new Date(2026, 0, 5))).toBe('05/01/2026');
  });
});
