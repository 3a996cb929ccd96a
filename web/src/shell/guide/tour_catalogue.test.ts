import { describe, expect, it } from 'vitest';
import arTexts from '../../i18n/languages/ar';
import enTexts from '../../i18n/languages/en';
import frStart from '../../i18n/languages/fr';
import frMore from '../../i18n/languages/fr_more';
import { copyAr } from './copy_ar';
import { copyEn } from './copy_en';
import { copyFr } from './copy_fr';
import { TOURS, TRACKS, pictureNames } from './tour_catalogue';
import { placeholders, runningSteps, tourOffered, type CopyBook, type TourContext } from './tour_rules';

// The screens' sources as text, without the guide itself (its catalogue names every marker).
const screens = Object.entries(
  import.meta.glob<string>(['../../**/*.ts', '../../**/*.tsx', '!../../**/*.test.ts', '!./**'], { query: '?raw', import: 'default', eager: true }),
).map(([, text]) => text);
const literalMarkers = new Set(screens.flatMap((text) => [...text.matchAll(/data-tour="([^"]+)"/g)].map((m) => m[1])));
// Files that put markers on their elements, or hand them to a component that does (tour="…").
const marking = screens.filter((text) => /data-tour|\btours?[=:?]/.test(text));
const quoted = new Set(marking.flatMap((text) => [...text.matchAll(/['"]([a-z]+\.[A-Za-z0-9.-]+)['"]/g)].map((m) => m[1])));
// Markers built from a prefix and an id: data-tour={`register.${a.key}`}.
const templates = marking.flatMap((text) => [...text.matchAll(/`([a-z]+\.[a-z.-]*)\$\{/g)].map((m) => m[1]));

function marked(name: string): boolean {
  if (literalMarkers.has(name) || quoted.has(name)) return true;
  return templates.some((prefix) => name.startsWith(prefix) && screens.some((text) => text.includes(`'${name.slice(prefix.length)}'`)));
}

const ctx = (role: TourContext['role'], cash: TourContext['cash'] = 'full', flags: string[] = []): TourContext => ({ role, cash, can: (f) => flags.includes(f) });
const TILL_ACTIONS_NAMED = ['action.add', 'action.client', 'action.deduct', 'action.deposit', 'action.discount', 'action.drawer', 'action.lock', 'action.payment', 'action.printLabel', 'action.prixLibre', 'action.quantity', 'action.remove', 'action.return', 'action.salesHistory', 'action.void'];

describe('the tour catalogue', () => {
  it('holds 32 tours in five tracks, ids unique, step ids unique within a tour', () => {
    expect(TOURS).toHaveLength(32);
    expect(new Set(TOURS.map((t) => t.id)).size).toBe(32);
    expect(new Set(TOURS.map((t) => t.track))).toEqual(new Set(TRACKS));
    for (const t of TOURS) expect(new Set(t.steps.map((s) => s.id)).size, t.id).toBe(t.steps.length);
  });

  it('points only at markers that a screen carries', () => {
    const names = new Set(TOURS.flatMap((t) => t.steps.flatMap((s) => [s.target, ...(s.advance.kind === 'appears' || s.advance.kind === 'gone' ? [s.advance.anchor] : [])])));
    expect([...names].filter((n) => !marked(n))).toEqual([]);
  });

  it('leaves no marker under its older dashed name', () => {
    expect(screens.filter((text) => /products-tab-/.test(text))).toEqual([]);
  });

  it.each([
    ['fr', copyFr],
    ['en', copyEn],
    ['ar', copyAr],
  ] as [string, CopyBook][])('has %s copy for every tour and step, an action where the tour waits, and placeholders that resolve', (language, book) => {
    const table: Record<string, unknown> = language === 'fr' ? { ...frStart, ...frMore } : language === 'en' ? enTexts : arTexts;
    const problems: string[] = [];
    for (const t of TOURS) {
      const c = book[t.id];
      if (!c?.title || !c.description) {
        problems.push(`${t.id}: no title or description`);
        continue;
      }
      for (const s of t.steps) {
        const sc = c.steps[s.id];
        if (!sc?.title || !sc.body) problems.push(`${t.id}/${s.id}: no title or body`);
        else if (s.advance.kind !== 'next' && !sc.action) problems.push(`${t.id}/${s.id}: waits without an action text`);
        for (const text of sc ? [sc.title, sc.body, sc.action ?? '', sc.tip ?? ''] : []) {
          const { labels, keys } = placeholders(text);
          for (const k of labels) if (typeof table[k] !== 'string') problems.push(`${t.id}/${s.id}: {label:${k}}`);
          for (const a of keys) if (!TILL_ACTIONS_NAMED.includes(a)) problems.push(`${t.id}/${s.id}: {key:${a}}`);
        }
      }
      const extra = Object.keys(c.steps).filter((id) => !t.steps.some((s) => s.id === id));
      if (extra.length) problems.push(`${t.id}: copy of unknown steps ${extra.join(', ')}`);
    }
    expect(problems).toEqual([]);
  });

  it('names 46 pictures, covers included', () => {
    expect(pictureNames()).toHaveLength(46);
  });
});

describe('which tours and steps run', () => {
  const closeDay = TOURS.find((t) => t.id === 'close-day')!;
  it.each([
    ['full', ['full-equation', 'full-prepare', 'full-steps', 'full-confirm']],
    ['light', ['steps', 'prepare', 'sales', 'cash', 'finalize', 'confirm']],
    ['off', ['steps', 'prepare', 'sales', 'cash-off', 'finalize', 'confirm']],
  ] as const)('closing the day with cash control %s', (cash, ids) => {
    expect(runningSteps(closeDay, ctx('manager', cash)).map((s) => s.id)).toEqual(ids);
    expect(closeDay.steps).toHaveLength(11);
  });

  it.each([
    ['line-edits', [], 6],
    ['line-edits', ['canVoidTransaction'], 7],
    ['cash-moves', ['canPerformCashIn'], 2],
    ['cash-moves', ['canPerformCashIn', 'canPerformCashOut'], 4],
  ])('%s for a cashier with %j runs %i steps', (id, flags, count) => {
    expect(runningSteps(TOURS.find((t) => t.id === id)!, ctx('cashier', 'full', flags))).toHaveLength(count);
  });

  // In open mode the till sells as the standard cashier, whose keys follow its
  // own flags: a step about a key it cannot use would wait on a greyed button.
  it.each([
    ['cash-moves', ['canPerformCashIn'], ['in', 'in-amount']],
    ['cash-moves', ['canPerformCashIn', 'canPerformCashOut'], ['in', 'in-amount', 'out', 'out-amount']],
  ])('%s in open mode with the flags %j runs only the steps they allow', (id, flags, ids) => {
    expect(runningSteps(TOURS.find((t) => t.id === id)!, ctx('open', 'full', flags)).map((s) => s.id)).toEqual(ids);
  });

  it('offers the lock only to accounts, the staff, books and setup tracks only to a manager or in open mode', () => {
    const ids = (c: TourContext) => TOURS.filter((t) => tourOffered(t, c)).map((t) => t.id);
    const allFlags = ['canProcessRefund', 'canPerformCashIn', 'canViewSalesHistory', 'canViewProducts', 'canViewPurchases', 'canViewCashHistory', 'canViewContacts'];
    expect(ids(ctx('open'))).not.toContain('lock');
    expect(ids(ctx('cashier'))).toContain('lock');
    const cashier = TOURS.filter((t) => tourOffered(t, ctx('cashier', 'full', allFlags)));
    expect(cashier.filter((t) => ['staff', 'books', 'setup'].includes(t.track))).toEqual([]);
    expect(ids(ctx('manager'))).toHaveLength(32);
    expect(ids(ctx('open'))).toHaveLength(28);
    // In open mode a permission keeps no tour of the shop from being offered, but does keep the till's.
    expect(ids(ctx('open'))).toContain('create-product');
    expect(ids(ctx('open'))).not.toContain('returns');
  });

  // A tour whose screen the person may not open would be sent away from it by
  // the screen's guard at its first step, and the tour would end on the home screen.
  it.each([
    ['the history of cash only', ['canViewCashHistory'], false],
    ['the history of cash and the day treasury', ['canViewCashHistory', 'canViewDayTreasury'], true],
    ['the day treasury only', ['canViewDayTreasury'], false],
  ])('offers the day closing to a cashier with %s: %s', (_, flags, offered) => {
    expect(tourOffered(TOURS.find((t) => t.id === 'close-day')!, ctx('cashier', 'light', flags))).toBe(offered);
  });

  it('points twice at the same marker where a step comes back to it', () => {
    const targets = (id: string) => TOURS.find((t) => t.id === id)!.steps.map((s) => s.target);
    expect(targets('vat').filter((m) => m === 'vat.range')).toHaveLength(2);
    expect(targets('price-rules').filter((m) => m === 'offers.tester')).toHaveLength(2);
  });
});
