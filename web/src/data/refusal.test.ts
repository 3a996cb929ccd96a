import { describe, expect, it } from 'vitest';
import { BackendRefusal, convertFailure, parseRefusal, readRefusal, translateRefusal } from './refusal';

const NNBSP = '\u202f';

describe('reading a coded refusal from an error text', () => {
  it.each([
    ['the marker at the start', 'kr:day.closed', { code: 'day.closed', values: {} }],
    ['after words and a space', 'Refusé : kr:day.closed', { code: 'day.closed', values: {} }],
    ['with values', 'kr:stock.insufficient {"name":"Lait","inStock":2.5}', { code: 'stock.insufficient', values: { name: 'Lait', inStock: 2.5 } }],
    ['trailing spaces after the values', 'kr:credit.limit {"limit":1}   ', { code: 'credit.limit', values: { limit: 1 } }],
    ['values that are not JSON keep the code', 'kr:credit.limit {limit: 5000}', { code: 'credit.limit', values: {} }],
    ['an unknown code', 'kr:weird.thing', { code: 'weird.thing', values: {} }],
  ])('%s', (_, text, expected) => {
    expect(parseRefusal(text)).toEqual(expected);
  });

  it.each([
    ['a marker glued to a letter', 'xkr:day.closed'],
    ['words after the code', 'kr:day.closed maintenant'],
    ['words after the values', 'kr:credit.limit {"limit":1} merci'],
    ['values as a JSON array', 'kr:credit.limit [1,2]'],
    ['values glued to the code', 'kr:credit.limit{"limit":1}'],
    ['a colon code', 'shop:not-manager'],
    ['an upper-case code', 'kr:Day.closed'],
  ])('%s leaves the text unrecognised', (_, text) => {
    expect(parseRefusal(text)).toBeUndefined();
    expect(convertFailure(text, 'fr')).toBe(text);
  });
});

describe('translating a refusal', () => {
  it.each([
    ['fr', 'kr:stock.insufficient {"name":"Lait","inStock":2.5}', 'Stock insuffisant pour Lait (2,5 en stock).'],
    ['en', 'kr:stock.insufficient {"name":"Lait","inStock":2.5}', 'Not enough stock for Lait (2.5 in stock).'],
    ['fr', 'kr:credit.limit {"limit":5000,"owed":5250.5}',
      `Plafond du client dépassé : plafond 5${NNBSP}000,00, il devrait 5${NNBSP}250,50 après cette opération.`],
    ['ar', 'kr:credit.limit {"limit":5000,"owed":5250.5}',
      'تم تجاوز سقف دين الزبون: السقف 5.000,00، وسيصبح دينه 5.250,50 بعد هذه العملية.'],
    ['fr', 'kr:credit.limit {limit}', 'Plafond du client dépassé : plafond {limit}, il devrait {owed} après cette opération.'],
    ['fr', 'kr:nothing.known', 'Opération refusée (nothing.known).'],
    ['en', 'kr:nothing.known', 'Request refused (nothing.known).'],
    ['fr', 'kr:stock.insufficient {"name":null,"inStock":1.23456}', 'Stock insuffisant pour  (1,235 en stock).'],
  ] as const)('%s: %s', (language, text, sentence) => {
    const converted = convertFailure(new Error(text), language);
    expect(converted).toBeInstanceOf(BackendRefusal);
    expect((converted as BackendRefusal).message).toBe(sentence);
    expect((converted as BackendRefusal).raw).toBe(text);
  });

  it('keeps the sentence of the moment it was converted and the code for screens', () => {
    const refusal = convertFailure('kr:day.closed', 'fr') as BackendRefusal;
    expect(String(refusal)).toBe('Cette journée est clôturée ou en cours de clôture : ouvrez la journée suivante et enregistrez-y l’opération.');
    expect(convertFailure(refusal, 'en')).toBe(refusal);
    expect(readRefusal(refusal)).toEqual({ code: 'day.closed', values: {} });
    expect(translateRefusal({ code: 'day.closed', values: {} }, 'en')).toBe('This business day is closed or being closed: open the next business day and record the operation there.');
  });

  it('uses a refusal object carried by a LAN error as it is', () => {
    const lanError = Object.assign(new Error('Request failed (409)'), { refusal: { code: 'session.required', values: {} } });
    expect(readRefusal(lanError)?.code).toBe('session.required');
    expect((convertFailure(lanError, 'fr') as Error).message).toBe('Ouvrez une session de caisse avant cette opération.');
  });
});
