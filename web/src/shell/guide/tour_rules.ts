// The rules of the guided tours apart from the page: which tours a person
// is offered, the steps that run, the till rule, the progress record, the
// search of the hub, the copy's placeholders and where the panel goes.
import { pathFlag } from '../guards';
import type { PermissionKey } from '../permissions';
import { TOURS, TRACKS, type CashControl, type Step, type Tour, type Track } from './tour_catalogue';

export interface TourContext {
  /** "open" in open mode when nobody is signed in. */
  role: 'manager' | 'cashier' | 'open';
  can: (flag: PermissionKey) => boolean;
  cash: CashControl;
}

export function tourOffered(t: Tour, c: TourContext): boolean {
  if (t.managerOnly && c.role !== 'manager' && c.role !== 'open') return false;
  if (t.needsAccounts && c.role === 'open') return false;
  if (t.permission && c.role !== 'manager' && !(c.role === 'open' && t.track !== 'till') && !c.can(t.permission)) return false;
  // Every screen the tour takes the person to must be one they may open: the
  // screen's guard would otherwise send them home and end the tour.
  if (c.role === 'cashier' && !t.steps.every((s) => s.route === undefined || opensScreen(pathOf(s.route), c))) return false;
  return true;
}

const opensScreen = (path: string, c: TourContext) => {
  if (path === '/register') return true;
  const flag = pathFlag(path);
  return flag !== null && c.can(flag);
};

export const offeredTours = (c: TourContext, phoneFace: boolean, tours: readonly Tour[] = TOURS): Tour[] => (phoneFace ? [] : tours.filter((t) => tourOffered(t, c)));

export function stepRuns(s: Step, c: TourContext): boolean {
  if (s.when?.cash && !s.when.cash.includes(c.cash)) return false;
  // In open mode the till works as the standard cashier, with its own flags.
  if (s.when?.permission && c.role !== 'manager' && !c.can(s.when.permission)) return false;
  return true;
}

export const runningSteps = (t: Tour, c: TourContext): Step[] => t.steps.filter((s) => stepRuns(s, c));

const pathOf = (route: string) => route.split('?')[0];

/** A tour of the till: one of its steps happens on "/register". */
export const isTillTour = (t: Tour) => t.steps.some((s) => s.route !== undefined && pathOf(s.route) === '/register');

/** Outside open mode a till tour starts only at the till; the guide never takes a signed-in person there. */
export const closedByTillRule = (t: Tour, c: TourContext, path: string) => c.role !== 'open' && isTillTour(t) && path !== '/register';

/** The tours whose first routed step is on this path. */
export function toursOnScreen(tours: readonly Tour[], path: string): Tour[] {
  return tours.filter((t) => {
    const first = t.steps.find((s) => s.route !== undefined);
    return first !== undefined && pathOf(first.route!) === path;
  });
}

// ---- Progress -------------------------------------------------------------------

export interface Progress {
  skipAutoPrompt: boolean;
  completed: string[];
  resume?: { tourId: string; index: number };
}

export const PROGRESS_PREFIX = 'kr-tutorial-v3:';
export const progressKey = (profileId: string, account: string) => `${PROGRESS_PREFIX}${profileId}:${account}`;

/** A stored record; anything unreadable is the default record. */
export function readProgress(text: string | null): Progress {
  const fallback: Progress = { skipAutoPrompt: false, completed: [] };
  if (text === null) return fallback;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return fallback;
  }
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return fallback;
  const r = raw as Record<string, unknown>;
  if (!Array.isArray(r.completed)) return fallback;
  const completed = [...new Set(r.completed.filter((x): x is string => typeof x === 'string'))];
  const resume = r.resume && typeof r.resume === 'object' ? (r.resume as Record<string, unknown>) : undefined;
  return {
    skipAutoPrompt: r.skipAutoPrompt === true || r.welcomed === true,
    completed,
    ...(resume && typeof resume.tourId === 'string' && typeof resume.index === 'number' && resume.index >= 0 ? { resume: { tourId: resume.tourId, index: Math.floor(resume.index) } } : {}),
  };
}

export const withCompleted = (p: Progress, tourId: string): Progress => ({ ...p, completed: p.completed.includes(tourId) ? p.completed : [...p.completed, tourId] });

// ---- Copy --------------------------------------------------------------------------

export interface StepCopy {
  title: string;
  body: string;
  action?: string;
  tip?: string;
}
export interface TourCopy {
  title: string;
  description: string;
  steps: Record<string, StepCopy>;
}
export type CopyBook = Record<string, TourCopy>;

/** The copy of a tour in the language, else the French one. */
export const copyOf = (books: Partial<Record<string, CopyBook>>, language: string, tourId: string, french: CopyBook): TourCopy | undefined => books[language]?.[tourId] ?? french[tourId];

/** "{label:k}" as the text of key k, "{key:a}" as the combination of till action a (or "—"). */
export function fillCopy(text: string, label: (key: string) => string, hotkey: (action: string) => string | undefined): string {
  return text.replace(/\{label:([A-Za-z0-9_.-]+)\}/g, (_, k: string) => label(k)).replace(/\{key:([A-Za-z0-9_.-]+)\}/g, (_, a: string) => hotkey(a) || '—');
}

/** The placeholders a text uses: label keys and till actions. */
export function placeholders(text: string): { labels: string[]; keys: string[] } {
  return {
    labels: [...text.matchAll(/\{label:([A-Za-z0-9_.-]+)\}/g)].map((m) => m[1]),
    keys: [...text.matchAll(/\{key:([A-Za-z0-9_.-]+)\}/g)].map((m) => m[1]),
  };
}

// ---- The hub's search -------------------------------------------------------------------

const fold = (s: string, locale: string) => s.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLocaleLowerCase(locale);

/** Tours of which every typed word is found in the title, description or steps' texts. */
export function searchTours(tours: readonly Tour[], typed: string, copy: (t: Tour) => TourCopy | undefined, locale: string): Tour[] {
  const words = fold(typed, locale).split(/\s+/).filter((w) => w !== '');
  if (words.length === 0) return [...tours];
  return tours.filter((t) => {
    const c = copy(t);
    if (!c) return false;
    const hay = fold([c.title, c.description, ...Object.values(c.steps).flatMap((s) => [s.title, s.body])].join(' '), locale);
    return words.every((w) => hay.includes(w));
  });
}

export const tracksShown = (tours: readonly Tour[]): Track[] => TRACKS.filter((track) => tours.some((t) => t.track === track));

// ---- Placing the panel ----------------------------------------------------------------------

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The highlighted rectangle: the target grown by 6 pixels, kept 4 pixels inside the window, whole pixels. */
export function highlightOf(box: Rect, W: number, H: number): Rect {
  const left = Math.round(Math.max(4, box.left - 6));
  const top = Math.round(Math.max(4, box.top - 6));
  const right = Math.round(Math.min(W - 4, box.right + 6));
  const bottom = Math.round(Math.min(H - 4, box.bottom + 6));
  return { left, top, right: Math.max(left, right), bottom: Math.max(top, bottom) };
}

/** Whether a found target is already well placed (no scroll), leaving the 110-pixel band at the bottom. */
export function wellPlaced(box: Rect, H: number): boolean {
  const h = H - 110;
  const height = box.bottom - box.top;
  if (height <= h - 16) return box.top >= 8 && box.bottom <= h;
  return box.top >= 0 && box.top <= 0.4 * h;
}

export interface Placement {
  left: number;
  top: number;
  width: number;
  maxHeight: number;
  /** No room beside the target: the panel is centred and the whole screen shaded. */
  centred: boolean;
}

/** Where the step panel goes around the highlighted rectangle r (none: centred). */
export function placePanel(W: number, H: number, measured: number, r: Rect | null, rtl: boolean): Placement {
  const w = Math.min(400, W - 32);
  const h = Math.min(measured, H - 32);
  const centred = (): Placement => ({ left: (W - w) / 2, top: Math.max(16, (H - h) / 2), width: w, maxHeight: H - 32, centred: true });
  if (!r) return centred();
  const x = Math.min(Math.max(r.left, 16), W - w - 16);
  const y = Math.min(Math.max(r.top, 16), H - h - 16);
  const candidates = [
    { left: x, top: r.bottom + 20, width: W - 32, room: H - 16 - r.bottom - 20 },
    { left: x, top: 16, width: W - 32, room: r.top - 36 },
    { left: r.right + 20, top: y, width: W - 16 - r.right - 20, room: H - 16 - y },
    { left: 16, top: y, width: r.left - 36, room: H - 16 - y },
  ];
  for (const c of candidates) {
    if (c.width >= w && c.room >= h) return { left: c.left, top: c.top, width: w, maxHeight: c.room, centred: false };
  }
  const visibleW = Math.min(r.right, W) - Math.max(r.left, 0);
  const visibleH = Math.min(r.bottom, H) - Math.max(r.top, 0);
  if (visibleW >= w + 40 && visibleH >= 0.75 * h && visibleW * visibleH >= 2 * w * h) {
    const top = Math.max(16, Math.min(r.bottom - 20, H - 16) - h);
    const left = rtl ? Math.max(16, r.left + 20) : Math.min(W - 16, r.right - 20) - w;
    return { left: Math.min(Math.max(left, 16), W - w - 16), top, width: w, maxHeight: H - 32, centred: false };
  }
  const roomy = candidates.filter((c) => c.width >= w && c.room >= 220).sort((a, b) => b.room - a.room)[0];
  if (roomy) return { left: roomy.left, top: roomy.top, width: w, maxHeight: roomy.room, centred: false };
  return centred();
}
