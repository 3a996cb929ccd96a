import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import {
  currencyLabel,
  formatBusinessDate,
  formatBusinessRange,
  formatClock,
  formatDateTime,
  formatShortDate,
  formatTypedAmount,
  formatTime,
  instantDay,
  numberFormats,
} from './formats';
import { chooseLanguage } from './language';
import ar from './languages/ar';
import en from './languages/en';
import frStart from './languages/fr';
import frMore from './languages/fr_more';
import { fill, translateIn } from './translate';

const NNBSP = '\u202f';

const fr: Record<string, string> = { ...frStart, ...frMore };
const TEXTS = { fr, en, ar };

describe('text tables', () => {
  it('hold the same keys in the three languages, none empty', () => {
    const fr = Object.keys(TEXTS.fr).sort();
    expect(Object.keys(TEXTS.en).sort()).toEqual(fr);
    expect(Object.keys(TEXTS.ar).sort()).toEqual(fr);
    for (const table of Object.values(TEXTS)) for (const text of Object.values(table)) expect(text.trim()).not.toBe('');
  });

  // A text counted by a number of its own ("{ready}", "{days}") reads for one
  // and for several, in the wording of its screen.
  it.each([
    ['dash.repairsCount', { ready: 1, count: 1 }, '1 appareil à rendre', '2 appareils à rendre'],
    ['system.tailscale.expiresSoon', { days: 1, count: 1, date: '21/12/2026' }, 'Attention : dans 1 jour, le 21/12/2026,', 'Attention : dans 2 jours, le 21/12/2026,'],
    ['offers.tester.wholesaleWhy', { quantity: 1, count: 1 }, 'Le seuil de 1 unité est atteint.', 'Le seuil de 2 unités est atteint.'],
    ['ct.footer', { count: 1 }, '1 client', '2 clients'],
  ])('%s reads for one and for several', (key, one, forOne, forTwo) => {
    expect(translateIn(TEXTS, key, one, 'fr')).toContain(forOne);
    const two = Object.fromEntries(Object.entries(one).map(([k, v]) => [k, typeof v === 'number' ? 2 : v]));
    expect(translateIn(TEXTS, key, two, 'fr')).toContain(forTwo);
    for (const language of ['en', 'ar'] as const) expect(translateIn(TEXTS, key, one, language)).not.toBe(translateIn(TEXTS, key, two, language));
  });

  it('keep the placeholders of the French text in every language', () => {
    const names = (s: string) => (s.match(/\{[A-Za-z]+\}/g) ?? []).sort();
    for (const [key, text] of Object.entries(TEXTS.fr)) {
      expect(names(TEXTS.en[key as keyof typeof TEXTS.en]), key).toEqual(names(text));
      expect(names(TEXTS.ar[key as keyof typeof TEXTS.ar]), key).toEqual(names(text));
    }
  });
});

describe('looking up a text', () => {
  const tables = { fr: { a: 'Bonjour', b: '{count} articles, {count} en tout' }, en: { a: 'Hello' }, ar: {} };
  it.each([
    ['a key of the language', 'a', 'en', undefined, 'Hello'],
    ['a key missing in English shows the French text', 'b', 'en', { count: 3 }, '3 articles, 3 en tout'],
    ['a key missing everywhere shows the key', 'zz.missing', 'ar', undefined, 'zz.missing'],
  ] as const)('%s', (_, key, lang, values, expected) => {
    expect(translateIn(tables, key, values, lang)).toBe(expected);
  });
  it.each([
    ['one reads the text of one', 1, 'fr', '1 vente'],
    ['one as a text reads the text of one', '1', 'fr', '1 vente'],
    ['several read the text for several', 2, 'fr', '2 ventes'],
    ['none reads the text for several', 0, 'fr', '0 ventes'],
    ['a language without the text takes French’s', 1, 'ar', '1 vente'],
  ] as const)('a count: %s', (_, count, lang, expected) => {
    const counted = { fr: { n: '{count} ventes', 'n.one': '{count} vente' }, en: { n: '{count} ventes' }, ar: {} };
    expect(translateIn(counted, 'n', { count }, lang)).toBe(expected);
  });
  it('leaves placeholders without a value', () => {
    expect(fill('{a} et {b}', { a: 1 })).toBe('1 et {b}');
  });
});

describe('formats', () => {
  it.each([
    ['fr', '2024-03-05 10:12', '05/03/2024'],
    ['ar', '2024-12-31', '31/12/2024'],
    ['fr', 'hier', 'hier'],
    ['fr', '', ''],
  ] as const)('business date %s %s', (lang, text, shown) => {
    expect(formatBusinessDate(text, lang)).toBe(shown);
  });

  it('joins a range of two dates and keeps one date when both are equal', () => {
    expect(formatBusinessRange('2024-03-05', '2024-03-05', 'fr')).toBe('05/03/2024');
    expect(formatBusinessRange('2024-03-01', '2024-03-05', 'fr')).toBe('01/03/2024 – 05/03/2024');
  });

  it('formats numbers per language, with Latin digits in Arabic', () => {
    const fr = numberFormats('fr');
    expect(fr.percent(12.345)).toBe('12,3');
    expect(fr.amount('abc')).toBe('0,00');
    expect(fr.amount(Number.NaN)).toBe('0,00');
    expect(fr.amountWithCode(5000)).toBe(`5${NNBSP}000,00 DA`);
    expect(fr.quantity(1.23456)).toBe('1,235');
    expect(numberFormats('ar').amountWithCode(1250.5)).toBe('1.250,50 دج');
    expect(numberFormats('ar').roundAmountWithCode(480)).toBe('480 دج');
    expect(numberFormats('fr').roundAmountWithCode(480.4)).toBe('480 DA');
    expect(currencyLabel('EUR', 'ar')).toBe('EUR');
    expect(formatShortDate('', 'fr')).toBe('—');
    expect(formatShortDate('2024-03-05', 'fr')).toBe('05/03/24');
  });
});

describe('an amount of nothing', () => {
  // Less than half a cent either way is nothing: a balance left at -0.001
  // or a negative zero reads 0,00, never -0,00; a cent owed still shows.
  it.each([
    [-0.001, '0,00'],
    [-0, '0,00'],
    [-0.004999, '0,00'],
    [0.004, '0,00'],
    [-0.01, '-0,01'],
    [-0.006, '-0,01'],
  ] as const)('%d reads %s', (value, shown) => {
    expect(numberFormats('fr').amount(value)).toBe(shown);
    expect(numberFormats('ar').amountWithCode(value)).toBe(`${shown} دج`);
  });
});

describe('number forms of each language', () => {
  // One table: every quantity, price and percent of the screens goes through these.
  it.each([
    ['fr', 'quantity', 1.25, `1,25`],
    ['fr', 'quantity', 2280, `2${NNBSP}280`],
    ['fr', 'amount', 2280, `2${NNBSP}280,00`],
    ['fr', 'percentText', 15.94, '15,9 %'],
    ['fr', 'signedPercent', 10, '+10,0 %'],
    ['fr', 'signedPercent', -25, '-25,0 %'],
    ['ar', 'quantity', 1.25, '1,25'],
    ['ar', 'amount', 2280, '2.280,00'],
    ['ar', 'percentText', 15.94, '15,9 %'],
    ['en', 'quantity', 1.25, '1.25'],
    ['en', 'amount', 2280, '2,280.00'],
    ['en', 'percentText', 15.94, '15.9 %'],
  ] as const)('%s %s of %d reads %j', (lang, kind, value, shown) => {
    const f = numberFormats(lang);
    const text =
      kind === 'percentText' ? f.percentText(value) : kind === 'signedPercent' ? f.percentText(value, 1, true) : f[kind](value);
    expect(text).toBe(shown);
  });

  const afternoon = new Date(2024, 0, 1, 12, 50, 14);
  const evening = new Date(2024, 0, 1, 21, 5, 0);
  it.each(['fr', 'ar', 'en'] as const)('%s reads times on a 24-hour clock', (lang) => {
    expect(formatTime(afternoon, lang, { hour: '2-digit', minute: '2-digit', second: '2-digit' })).toBe('12:50:14');
    expect(formatTime(evening, lang)).toBe('21:05');
    expect(formatClock(evening, lang)).toBe('21:05');
    expect(formatDateTime(evening, lang)).toMatch(/21:05/);
    expect(formatDateTime(evening, lang)).not.toMatch(/PM|AM|م|ص/);
  });
});

describe('the language of a window', () => {
  it.each([
    [undefined, 'ar', 'ar'],
    [undefined, 'en', 'en'],
    [undefined, 'de', 'fr'],
    [undefined, undefined, 'fr'],
    ['en', 'ar', 'en'],
    ['de', 'ar', 'ar'],
  ] as const)('preference %s, till %s → %s', (pref, till, lang) => {
    expect(chooseLanguage(pref, till)).toBe(lang);
  });
});

describe('languages loaded on demand', () => {
  it('show French until the table of the language is loaded, then the language', async () => {
    vi.resetModules(); // a fresh copy, without the tables the test setup loaded
    const { languageLoaded, loadLanguage, translate } = await import('./translate');
    const key = Object.keys(frStart).find((k) => fr[k] !== ar[k])!;
    expect(languageLoaded('ar')).toBe(false);
    expect(translate(key, undefined, 'ar')).toBe(fill(fr[key], {}));
    await loadLanguage('ar');
    expect(languageLoaded('ar')).toBe(true);
    expect(translate(key, undefined, 'ar')).toBe(fill(ar[key], {}));
  });

  it('keep the first screen in French at start; the rest of French arrives on demand and screens are told', async () => {
    vi.resetModules();
    const { loadLanguage, onTextsLoaded, translate } = await import('./translate');
    const later = Object.keys(frMore).find((k) => !(k in frStart) && !/\{/.test(frMore[k]))!;
    const first = Object.keys(frStart).find((k) => !/\{/.test(frStart[k]))!;
    expect(translate(first, undefined, 'fr')).toBe(frStart[first]);
    expect(translate(later, undefined, 'fr')).toBe(later);
    let told = 0;
    onTextsLoaded(() => (told += 1));
    await loadLanguage('fr');
    expect(translate(later, undefined, 'fr')).toBe(frMore[later]);
    expect(told).toBe(1);
  });
});

describe('an amount typed as text', () => {
  it.each([
    ['100000', '100 000'],
    ['100000,5', '100 000,50'],
    ['  2500.75 ', '2 500,75'],
    ['100 000 DA', '100 000 DA'],
    ['', ''],
  ])('%j reads %j', (typed, shown) => {
    expect(formatTypedAmount(typed, 'fr').replace(/\s/g, ' ')).toBe(shown);
  });
});

describe('the day of a stored time, on a PC an hour east of UTC', () => {
  beforeAll(() => {
    vi.stubEnv('TZ', 'Africa/Algiers');
  });
  afterAll(() => {
    vi.unstubAllEnvs();
  });
  it.each([
    // 23:30 UTC is half past midnight in the shop: the next day.
    ['2027-01-03T23:30:00.000Z', '2027-01-04'],
    ['2027-01-03T22:59:59Z', '2027-01-03'],
    ['2027-01-03T08:00:00+01:00', '2027-01-03'],
    ['2027-01-03', '2027-01-03'],
    ['not a time', 'not a time'],
  ])('%s falls on %s', (stamp, day) => expect(instantDay(stamp)).toBe(day));
});
