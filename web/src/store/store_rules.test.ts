import { describe, expect, it } from 'vitest';
import { capitalRequired, digitsOnly, readyForDocuments, savedIdentity, savedProfile, sections, wrongIdentifiers } from './store_rules';

const ready = {
  legalName: 'Épicerie Amel',
  activity: 'Alimentation',
  legalForm: 'Personne physique',
  address: '12 rue Didouche',
  city: 'Alger',
  wilaya: '16',
  rc: '16/00-1234567A',
  nif: '123456789012345',
  nis: '123456789012345',
  ai: '12345678901',
  taxRegime: 'vat',
  exemptionReason: '',
};

describe('store information', () => {
  it.each([
    ['a NIF with spaces and letters', '12 34 AB 5678 9012 3456 78', 15, '123456789012345'],
    ['an AI cut to 11', '123456789012345', 11, '12345678901'],
    ['a RIB cut to 20', '0012 3456 7890 1234 5678 99', 20, '00123456789012345678'],
    ['letters only', 'ABC', 15, ''],
  ])('digit-only field: %s', (_, typed, length, want) => expect(digitsOnly(typed, length)).toBe(want));

  it.each([
    ['a 4-digit postal code', { postalCode: '1600' }, [{ field: 'postalCode', count: 5 }]],
    ['an empty postal code', { postalCode: '' }, []],
    ['a short NIF and a long RIB together, in order', { nif: '1234', rib: '1'.repeat(21) }, [{ field: 'nif', count: 15 }, { field: 'rib', count: 20 }]],
    ['a RIB written with spaces counts its digits', { rib: '0012 3456 7890 1234 5678' }, []],
    ['a short NIS and AI', { nis: '12', ai: '1234567890' }, [{ field: 'nis', count: 15 }, { field: 'ai', count: 11 }]],
  ])('identifiers to fix: %s', (_, over, want) => expect(wrongIdentifiers({ ...ready, ...over })).toEqual(want));

  it.each([
    ['complete', {}, { company: true, address: true, contact: false, tax: true, documents: true }, true],
    ['a SARL without share capital', { legalForm: 'SARL' }, { company: false }, false],
    ['a lower-case sarl without share capital', { legalForm: 'sarl' }, { company: false }, false],
    ['a SARL with its capital', { legalForm: 'SARL', shareCapital: '100000' }, { company: true }, true],
    ['no wilaya', { wilaya: ' ' }, { address: false }, false],
    ['an e-mail is enough for contact', { email: 'a@b.dz' }, { contact: true }, true],
    ['exempt without a reason', { taxRegime: 'exempt' }, { tax: false }, false],
    ['exempt with a reason', { taxRegime: 'exempt', exemptionReason: 'Art. 9' }, { tax: true }, true],
    ['a 14-digit NIF', { nif: '12345678901234' }, { tax: false }, false],
  ])('sections: %s', (_, over, want, isReady) => {
    expect(sections({ ...ready, ...over })).toMatchObject(want);
    expect(readyForDocuments({ ...ready, ...over })).toBe(isReady);
  });

  it.each([
    ['EURL', true],
    [' spa ', true],
    ['SNC', true],
    ['SCS', true],
    ['Personne physique', false],
    ['Autre', false],
    [undefined, false],
  ])('share capital required for %s: %s', (form, want) => expect(capitalRequired(form)).toBe(want));

  it('the reason is dropped when the regime is back to VAT; every field is trimmed', () => {
    expect(savedIdentity({ ...ready, exemptionReason: 'Art. 9' }).exemptionReason).toBe('');
    expect(savedIdentity({ ...ready, taxRegime: 'exempt', exemptionReason: ' Art. 9 ' }).exemptionReason).toBe('Art. 9');
    expect(savedIdentity({ ...ready, city: ' Alger ' }).city).toBe('Alger');
  });

  it('the save lays only the fields typed here over the profile read just before, so another till\'s change to the others is kept', () => {
    // This window was filled before another till changed the phone, the
    // regime and the currency; the person here changed only the e-mail.
    const current = { defaults: { currency: 'EUR' }, legalIdentity: { ...ready, phone: '0555 00 00 02', taxRegime: 'exempt', exemptionReason: 'Art. 9' } };
    const form = { ...ready, phone: '0555 00 00 01', email: ' a@b.dz ' };
    const got = savedProfile(current, form, 'DA', new Set(['email']));
    expect(got.legalIdentity).toMatchObject({ phone: '0555 00 00 02', email: 'a@b.dz', taxRegime: 'exempt', exemptionReason: 'Art. 9' });
    expect(got.defaults).toMatchObject({ currency: 'EUR' });
    // The regime typed back to VAT here still drops the stored reason.
    expect(savedProfile(current, form, 'DA', new Set(['taxRegime'])).legalIdentity).toMatchObject({ taxRegime: 'vat', exemptionReason: '' });
    expect(savedProfile(current, form, ' ', new Set(['currency'])).defaults).toMatchObject({ currency: 'DA' });
  });

  it('the save keeps the rest of the profile; a blank currency is "DA"', () => {
    const current = { branding: { name: 'X' }, defaults: { currency: 'EUR', vatRate: 19 }, legalIdentity: { logoUrl: 'l.png', city: 'Oran' } };
    const got = savedProfile(current, { ...ready }, '  ');
    expect(got).toMatchObject({ branding: { name: 'X' }, defaults: { currency: 'DA', vatRate: 19 }, legalIdentity: { logoUrl: 'l.png', city: 'Alger' } });
    expect(savedProfile(current, ready, ' EUR ').defaults).toMatchObject({ currency: 'EUR' });
  });
});
