import { describe, expect, it } from 'vitest';
import { translate } from '../../i18n/translate';
import { movementNoteText, movementReference, readCodedNote, tidyPlainNote } from './movement_note';

const fr = (key: string, values?: Record<string, unknown>) => translate(key, values, 'fr');

describe('cash movement notes', () => {
  it.each([
    ['kr:note.sale {"client":1}', 'Vente Client #1'],
    ['kr:note.direct-refund {"client":3}', 'Remboursement direct Client #3'],
    ['kr:note.sale-refund {"sale":"sale-0b6f1c2a-9d11-4e2b-a2f4-7c1d2e3f4a5b"}', 'Remboursement vente #3f4a5b'],
    ['kr:note.exchange-balance {"exchange":"exch-1234567890"}', 'Solde échange #567890'],
    ['kr:note.on-account {"name":"Amine","sale":"sale-abcdef123456"}', 'Vente #123456 mise au compte · Amine'],
    ['kr:note.deposit-repair {"name":"Nadia","ticket":"R-0042"}', 'Acompte réparation R-0042 · Nadia'],
    ['kr:note.handover {"from":"Karim"}', 'Passation de Karim'],
    ['kr:note.phone-sale', 'Vente téléphone'],
    ['kr:note.opening-float', 'Fonds de caisse initial (ouverture de journée)'],
    // A value the note lacks reads as nothing, not as its placeholder.
    ['kr:note.deposit', 'Acompte · '],
    ['kr:note.gift-card {"x":1}', 'Mouvement de caisse (gift-card)'],
    // A detail that is not JSON keeps the kind's text.
    ['kr:note.sale {broken', 'Vente Client #'],
  ])('%s reads "%s"', (note, text) => {
    expect(movementNoteText(note, fr)).toBe(text);
  });

  it('words a coded note in the user language', () => {
    expect(movementNoteText('kr:note.sale {"client":2}', (k, v) => translate(k, v, 'en'))).toBe('Sale Customer #2');
  });

  it('leaves no note empty and a plain note readable', () => {
    expect(movementNoteText(null, fr)).toBe('');
    expect(movementNoteText('', fr)).toBe('');
    expect(movementNoteText('Mouvement', fr)).toBe('Mouvement');
  });

  it('splits the code from its values', () => {
    expect(readCodedNote('kr:note.sale {"client":1}')).toEqual({ code: 'sale', values: { client: 1 } });
    expect(readCodedNote('kr:note.handover')).toEqual({ code: 'handover', values: {} });
    expect(readCodedNote('Vente')).toBeNull();
  });

  it.each([
    ['Reglement credit - Amine', 'Règlement crédit · Amine'],
    ['Remboursement avoir - Nadia', 'Avoir remboursé · Nadia'],
    ['Acompte reparation R-0042 - Nadia', 'Acompte réparation R-0042 · Nadia'],
    ['Vente #sale-0b6f1c2a9d11 client 2', 'Vente #2a9d11 client 2'],
    // Short references and upper-case kinds are not ids of the program.
    ['Retour #ab-1234', 'Retour #ab-1234'],
    ['Retour #AB-12345678', 'Retour #AB-12345678'],
  ])('older note "%s" reads "%s"', (note, text) => {
    expect(tidyPlainNote(note)).toBe(text);
  });

  it.each([
    ['sale-abcdef123456', 'sale-abcdef123456', '#123456'],
    ['abcdef123456', 'sale-abcdef123456', '#123456'],
    ['', 'sale-abcdef123456', '#123456'],
    ['', '', ''],
    ['FAC-2026-0001', 'sale-abcdef123456', 'FAC-2026-0001'],
  ])('reference %s of source %s reads %s', (ref, source, text) => {
    expect(movementReference(ref, source)).toBe(text);
  });
});
