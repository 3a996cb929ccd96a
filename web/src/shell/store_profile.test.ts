import { describe, expect, it } from 'vitest';
import { normalizeProfile } from './store_profile';

describe('the store profile as read from the core', () => {
  it('keeps every field of the legal identity the store screen edits, and fills the missing ones', () => {
    const identity = {
      legalName: 'SARL Nour',
      legalForm: 'SARL',
      shareCapital: '100000',
      wilaya: 'Alger',
      postalCode: '16000',
      fax: '023 00 00 00',
      bankName: 'BNA',
      rib: '00100100010001000100',
      openingHours: '8h-20h',
    };
    const profile = normalizeProfile({ legalIdentity: { ...identity, nif: 12 } }, 'backend');
    expect(profile.legalIdentity).toMatchObject(identity);
    expect(profile.legalIdentity.nif).toBe(''); // not text: left empty
    expect(profile.legalIdentity.taxRegime).toBe('vat');
  });
});
