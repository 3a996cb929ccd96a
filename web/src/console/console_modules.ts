// The management modules of the console layout and its two-key navigation:
// a lone "g" arms navigation for 1.2 s, the next key picks the module.
import { DOCK_AREAS, dockAreaShown, managerRule, signedInRule, type Viewer } from '../shell/guards';

export const CHORD_ARM_MS = 1200;

export interface ConsoleModule {
  path: string;
  /** Key of its label in the texts. */
  label: string;
  /** The key after "g" that opens it, when it has one. */
  chord?: string;
}

const CHORDS: Record<string, string> = {
  '/management': 'd',
  '/management/products': 'p',
  '/management/purchases': 'a',
  '/management/cash': 't',
  '/management/reports': 'r',
  '/management/users': 'u',
  '/management/store': 'b',
  '/management/contacts': 'c',
  '/management/connect': 'n',
};

/** The modules the viewer may open, in the dock's order, then the phone connection for managers. */
export function consoleModules(v: Viewer, exists: (path: string) => boolean): ConsoleModule[] {
  const modules: ConsoleModule[] = DOCK_AREAS.filter((a) => dockAreaShown(v, a, exists)).map((a) => ({
    path: a.path,
    label: a.label,
    chord: CHORDS[a.path],
  }));
  if (managerRule(v)) modules.push({ path: '/management/connect', label: 'console.connect', chord: 'n' });
  return modules;
}

/** Where the key after "g" leads, or nothing. */
export function chordTarget(key: string, v: Viewer, modules: readonly ConsoleModule[]): string | undefined {
  if (key === 'g') return '/register';
  if (key === ',') return signedInRule(v) ? '/settings' : undefined;
  return modules.find((m) => m.chord === key)?.path;
}

/**
 * The chord in progress. `press` answers what a key does: arm (a lone "g"),
 * go somewhere, or nothing (a key that is not part of a chord, or that came
 * after the arming ran out).
 */
export class ChordState {
  private armedAt: number | undefined;

  get armed(): boolean {
    return this.armedAt !== undefined;
  }

  press(
    key: string,
    now: number,
    target: (key: string) => string | undefined,
  ): { kind: 'arm' } | { kind: 'go'; path: string } | { kind: 'none' } {
    if (this.armedAt !== undefined && now - this.armedAt <= CHORD_ARM_MS) {
      this.armedAt = undefined;
      const path = target(key);
      return path ? { kind: 'go', path } : { kind: 'none' };
    }
    this.armedAt = undefined;
    if (key === 'g') {
      this.armedAt = now;
      return { kind: 'arm' };
    }
    return { kind: 'none' };
  }

  disarm(): void {
    this.armedAt = undefined;
  }
}

/** Keys typed into a field, or with Ctrl, Alt or Meta, are not the console's. */
export function isConsoleKey(e: Pick<KeyboardEvent, 'ctrlKey' | 'altKey' | 'metaKey' | 'target'>): boolean {
  if (e.ctrlKey || e.altKey || e.metaKey) return false;
  const el = e.target as (HTMLElement & { isContentEditable?: boolean }) | null;
  if (!el || typeof el !== 'object' || !('tagName' in el)) return true;
  const tag = String(el.tagName).toUpperCase();
  return !(tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || el.isContentEditable);
}

/** Today as the status bar shows it: dd/mm/yyyy. */
export function consoleDate(d: Date): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(d.getDate())}/${two(d.getMonth() + 1)}/${d.getFullYear()}`;
}
