// Faults a text table can hold that no screen test would meet until a shop
// sees them: a count read as "1 article(s)" or "1 ventes", a singular
// that still says the plural, an Arabic price in Latin letters, a date
// written in the machine's form.
import { describe, expect, it } from 'vitest';
import ar from './languages/ar';
import en from './languages/en';
import frStart from './languages/fr';
import frMore from './languages/fr_more';

const fr: Record<string, string> = { ...frStart, ...frMore };
const TABLES = { fr, en, ar } as const;

// Words that read the same for one and for several.
const INVARIABLE = new Set(['mois', 'fois', 'pcs', 'sans', 'promis', 'prix', 'poids', 'pers', 'sous', 'près', 'dans', 'plus', 'vers', 'après', 'depuis']);
// Keys whose count is never one: the form for several of a pair, or a text
// only shown for two and more.
const SEVERAL_ONLY = /\.(many|n|several)$/;
const countedWord = (text: string) => /\{(?:count|n)\} (\p{L}+)/u.exec(text)?.[1];
const plural = (word: string | undefined) => !!word && /[sx]$/.test(word) && !INVARIABLE.has(word);

describe('the text tables', () => {
  it('choose a plural instead of writing "(s)"', () => {
    for (const lang of ['fr', 'en'] as const) {
      const found = Object.entries(TABLES[lang]).filter(([, text]) => /\p{L}\((?:s|es|e|x)\)/u.test(text));
      expect(found, lang).toEqual([]);
    }
  });

  it('give a count of one its own text wherever the count is followed by a plural', () => {
    const missing = Object.entries(fr)
      .filter(([key, text]) => !key.endsWith('.one') && !SEVERAL_ONLY.test(key) && plural(countedWord(text)))
      .filter(([key]) => !(`${key}.one` in fr))
      .map(([key, text]) => `${key}: ${text}`);
    expect(missing).toEqual([]);
  });

  it('write the text of one in the singular, beside a text that exists', () => {
    const wrong: string[] = [];
    for (const [key, text] of Object.entries(fr)) {
      if (!key.endsWith('.one')) continue;
      const base = key.slice(0, -'.one'.length);
      if (!(base in fr) && !(`${base}.many` in fr)) wrong.push(`${key}: no text for several`);
      const word = countedWord(text);
      if (plural(word)) wrong.push(`${key}: ${text}`);
      if (word && countedWord(fr[base] ?? fr[`${base}.many`] ?? '') === word && plural(word)) wrong.push(`${key}: same as for several`);
    }
    expect(wrong).toEqual([]);
  });

  it('write the currency of Arabic prices as Arabic does', () => {
    expect(Object.entries(ar).filter(([, text]) => /\bDA\b/.test(text))).toEqual([]);
  });

  it('show no date in the machine form', () => {
    for (const lang of ['fr', 'en', 'ar'] as const) {
      expect(Object.entries(TABLES[lang]).filter(([, text]) => /\b\d{4}-\d{2}-\d{2}\b/.test(text)), lang).toEqual([]);
    }
  });
});
