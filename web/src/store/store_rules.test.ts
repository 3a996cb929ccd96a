import { describe, expect, it } from 'vitest';
import { digitsOnly, readyForDocuments, savedIdentity, sections, wrongIdentifiers } from './store_rules';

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
  it('a NIF typed with spaces and letters keeps only its digits, at most 15', () => {
    expect(digitsOnly('12 34 AB 5678 9012 3456 78', 15)).toBe('123456789012345');
  });
  it.each([
    ['a 4-digit postal code', { postalCode: '1600' }, [{ field: 'postalCode', count: 5 }]],
    ['an empty postal code', { postalCode: '' }, []],
    ['a short NIF', { nif: '1234' }, [{ field: 'nif', count: 15 }]],
  ])('%s', (_, over, want) => expect(wrongIdentifiers({ ...ready, ...over })).toEqual(want));
  it('an exempt shop without a reason is not ready; the reason goes when back to VAT', () => {
    expect(readyForDocuments(ready)).toBe(true);
    expect(readyForDocuments({ ...ready, taxRegime: 'exempt' })).toBe(false);
    expect(readyForDocuments({ ...ready, taxRegime: 'exempt', exemptionReason: 'Art. 9' })).toBe(true);
    expect(savedIdentity({ ...ready, exemptionReason: 'Art. 9' }).exemptionReason).toBe('');
  });
  it('a SARL without share capital leaves its company section incomplete', () => {
    expect(sections({ ...ready, legalForm: 'sarl' }).company).toBe(false);
    expect(sections({ ...ready, legalForm: 'SARL', shareCapital: '100000' }).company).toBe(true);
  });
});
