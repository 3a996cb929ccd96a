import { describe, expect, it } from 'vitest';
import { keepEdited } from './form_edits';

describe('a read that comes after the person started typing', () => {
  const read = { name: 'Épicerie Amine', city: 'Oran', phone: '041 00 00 00' };
  const typed = { name: 'Épicerie Am', city: 'Alger', phone: '' };
  it.each([
    ['fills the whole form while nothing was changed', [], read],
    ['keeps a field the person typed and fills the others', ['city'], { ...read, city: 'Alger' }],
    ['keeps a field the person emptied', ['phone', 'name'], { ...read, name: 'Épicerie Am', phone: '' }],
    ['fills a changed field the form does not hold', ['fax'], read],
  ] as [string, string[], typeof read][])('%s', (_, edited, want) => {
    expect(keepEdited(read, typed, new Set(edited))).toEqual(want);
  });
});
