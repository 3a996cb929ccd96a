import { describe, expect, it } from 'vitest';
import {
  blankContact,
  contactMatches,
  contactsCsv,
  importedContact,
  importWrites,
  matchRow,
  mergeEdit,
  previewImport,
  settlementAmount,
  type Contact,
} from './contact_rules';

const contact = (over: Partial<Contact>): Contact => ({ ...blankContact('client'), id: 'c', ...over });

describe('settlement', () => {
  it.each([
    ['1500', 1500],
    ['1500,01', 1500.01],
    ['1500.02', undefined],
    ['0', undefined],
    ['abc', undefined],
  ])('%s against a debt of 1500 → %s', (text, expected) => expect(settlementAmount(text, 1500)).toBe(expected));
});

describe('CSV export', () => {
  it('BOM, ";" separators, CR LF, every cell quoted, risky texts defused and numbers not', () => {
    const csv = contactsCsv([contact({ name: 'A "B"', phone: '+213 555', notes: '=1+1', balance: -12.5 })]);
    expect(csv).toBe('\ufeff"Nom";"Téléphone";"Email";"Adresse";"Notes";"Solde"\r\n"A ""B""";"\'+213 555";"";"";"\'=1+1";"-12.5"\r\n');
  });

  it('the import reads the export back, the phone unchanged', () => {
    const csv = contactsCsv([contact({ name: 'Ali', phone: '+213 555', balance: -3 })]);
    expect(previewImport(csv).valid).toEqual([
      { line: 2, name: 'Ali', phone: '+213 555', email: '', address: '', notes: '', balance: -3 },
    ]);
  });
});

describe('CSV import', () => {
  it('headers in other words, comma separator, rows without name or with a bad balance skipped', () => {
    const p = previewImport('Client,Tél,Courriel,Balance\nAli,0555,,12\n,0666,,\nOmar,,,abc\n\n');
    expect(p.valid.map((r) => r.name)).toEqual(['Ali']);
    expect(p.skipped).toEqual([
      { line: 3, reason: 'Nom manquant' },
      { line: 4, reason: 'Solde invalide' },
    ]);
  });

  const onFile = [
    contact({ id: 'a1', name: 'Ali', phone: '0555', balance: -900, vatRate: 9 }),
    contact({ id: 'a2', name: 'Ali', email: 'ali@x.dz' }),
    contact({ id: 'k', name: 'Karim' }),
  ];
  const row = (over: object) => ({ line: 2, name: 'x', phone: '', email: '', address: '', notes: '', balance: undefined, ...over });

  it.each([
    ['phone first', row({ phone: '0555', email: 'ali@x.dz' }), 'a1'],
    ['then email, without case or accents', row({ email: ' ALI@x.dz' }), 'a2'],
    ['two "Ali": a row "ali" alone is new', row({ name: 'ali' }), undefined],
    ['a single "Karim" by name', row({ name: 'karim' }), 'k'],
    ['an unknown phone is new even with a known name', row({ name: 'Karim', phone: '0777' }), undefined],
  ])('%s', (_n, r, id) => expect(matchRow(r, onFile)?.id).toBe(id));

  it('a matched customer keeps its balance and VAT; a new one takes the row balance and a random id', () => {
    const kept = importedContact(row({ name: ' Ali B ', phone: '0555', balance: 50 }), onFile[0]);
    expect(kept).toMatchObject({ id: 'a1', name: 'Ali B', balance: -900, vatRate: 9 });
    const fresh = importedContact(row({ name: 'Nadia', balance: 50 }), undefined);
    expect(fresh.id).toMatch(/^ct-[0-9a-f-]{36}$/);
    expect(fresh).toMatchObject({ type: 'client', balance: 50, vatRate: null, lifetimePaid: 0 });
  });

  // The list was read before another till raised Ali's credit limit and
  // terms: the import lays its row's fields over the contact as stored now.
  it("an update keeps what another till changed since the list was read", () => {
    const stored = new Map([['a1', { ...onFile[0], creditLimit: 5000, paymentTermsDays: 60 }]]);
    const [w] = importWrites([row({ name: 'Ali B', phone: '0555', email: 'b@x.dz' })], onFile, stored);
    expect(w.created).toBe(false);
    expect(w.contact).toMatchObject({ id: 'a1', name: 'Ali B', email: 'b@x.dz', creditLimit: 5000, paymentTermsDays: 60, balance: -900 });
  });
});

describe('list and form', () => {
  it('search: name or email without case, phone as typed', () => {
    const c = contact({ name: 'Ali', email: 'ALI@x.dz', phone: '0555 12 34' });
    expect(['ali', 'x.dz', '55 12'].map((s) => contactMatches(c, s))).toEqual([true, true, true]);
    expect(contactMatches(c, '55512')).toBe(false);
  });

  it('an edit keeps another till’s change of other fields and never sends a balance', () => {
    const original = contact({ name: 'Ali', phone: '1', balance: 0 });
    const stored = { ...original, address: 'Oran', balance: -40 };
    const edited = { ...original, phone: '2', balance: 999 };
    expect(mergeEdit(stored, original, edited)).toMatchObject({ phone: '2', address: 'Oran', balance: -40 });
  });
});
