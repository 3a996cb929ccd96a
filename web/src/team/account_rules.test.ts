import { describe, expect, it } from 'vitest';
import { DEFAULT_PERMISSIONS } from '../shell/permissions';
import { accountRefusal, newAccountDraft, newAccountPayload } from './account_rules';

describe('account form', () => {
  it.each([
    ['no name', { name: '', passkey: '4821' }, true, 'team.form.required'],
    ['no key on a new account', { name: 'Nadia', passkey: '' }, true, 'team.form.required'],
    ['no key when editing', { name: 'Nadia', passkey: '' }, false, null],
    ['a file with a 3-character key', { name: 'Nadia', passkey: '482', withFile: true }, true, 'team.form.shortKey'],
    ['a file with a 4-character key', { name: 'Nadia', passkey: '4821', withFile: true }, true, null],
  ])('%s', (_, over, isNew, want) => expect(accountRefusal({ ...newAccountDraft(), ...over }, isNew)).toBe(want));

  it('a new cashier gets the default permissions; a manager none', () => {
    const d = { ...newAccountDraft(), name: ' Nadia ', passkey: '4821' };
    expect(newAccountPayload(d)).toMatchObject({ name: 'Nadia', role: 'cashier', permissions: DEFAULT_PERMISSIONS });
    expect(newAccountPayload({ ...d, role: 'manager' }).permissions).toBeNull();
  });
});
