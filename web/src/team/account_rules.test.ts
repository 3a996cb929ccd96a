import { describe, expect, it, vi } from 'vitest';
import { CommandUnavailable } from '../data/missing_command';
import { DEFAULT_PERMISSIONS, type Account } from '../shell/permissions';
import {
  PERMISSION_GROUPS,
  accountDraft,
  accountPatch,
  accountRefusal,
  employeeRefusal,
  fileOf,
  newAccountDraft,
  newAccountPayload,
  newFileDraft,
  readPhoto,
  saveAccount,
  saveEmployee,
  employeeDraftOf,
} from './account_rules';

const draft = (over: object = {}) => ({ ...newAccountDraft('2024-03-01'), ...over });
const account = (role: string, permissions?: Record<string, unknown>): Account => ({ id: 'u-1', name: 'Nadia', role, active: true, permissions });

describe('account form', () => {
  it.each([
    ['no name', { name: '', passkey: '4821' }, 'team.form.required'],
    ['no key on a new account', { name: 'Nadia', passkey: '' }, 'team.form.required'],
    ['no key when editing', { id: 'u-1', name: 'Nadia', passkey: '' }, null],
    ['a file with a 3-character key', { name: 'Nadia', passkey: '482', withFile: true }, 'team.form.shortKey'],
    ['a file with a 4-character key', { name: 'Nadia', passkey: '4821', withFile: true }, null],
    ['a file with a negative rate', { name: 'Nadia', passkey: '4821', withFile: true, file: { ...newFileDraft('2024-03-01'), baseRate: '-1' } }, 'team.form.badFile'],
  ])('%s', (_, over, want) => expect(accountRefusal(draft(over))).toBe(want));

  it('a new cashier gets the default permissions; a manager none', () => {
    const d = draft({ name: ' Nadia ', passkey: '4821' });
    expect(newAccountPayload(d)).toMatchObject({ name: 'Nadia', role: 'cashier', permissions: DEFAULT_PERMISSIONS });
    expect(newAccountPayload({ ...d, role: 'manager' }).permissions).toBeNull();
  });

  it.each([
    ['a cashier: her own flags over the defaults', account('cashier', { canProcessRefund: true, canApplyGift: false, bogus: 'yes' }), { canProcessRefund: true, canApplyGift: false, canViewSalesHistory: true }],
    ['a cashier without flags: the defaults', account('cashier'), DEFAULT_PERMISSIONS],
    ['a manager: the defaults, should she become a cashier', account('manager', { canProcessRefund: true }), DEFAULT_PERMISSIONS],
  ])('permission boxes of %s', (_, a, want) => expect(accountDraft(a).permissions).toMatchObject(want));

  it('the four groups hold every flag but the credit-limit override, once each', () => {
    const flags = PERMISSION_GROUPS.flatMap((g) => g.flags);
    expect(new Set(flags).size).toBe(flags.length);
    expect(new Set([...flags, 'canOverrideCreditLimit'])).toEqual(new Set(Object.keys(DEFAULT_PERMISSIONS)));
  });

  it('an edit sends the key only when one was typed, and no permissions for a manager', () => {
    const d = accountDraft(account('cashier', { canProcessRefund: true }));
    expect(accountPatch(d)).not.toHaveProperty('passkey');
    expect(accountPatch({ ...d, passkey: ' 9911 ' }).passkey).toBe('9911');
    expect(accountPatch({ ...d, role: 'manager' }).permissions).toBeNull();
  });
});

describe('employee file', () => {
  it.each([
    ['valid', {}, 'Nadia', null, null],
    ['no name', {}, ' ', null, 'team.form.required'],
    ['no start date', { employmentStart: '' }, 'Nadia', null, 'team.form.badFile'],
    ['an end before the start', { employmentEnd: '2024-02-28' }, 'Nadia', null, 'team.form.badFile'],
    ['an end on the start', { employmentEnd: '2024-03-01' }, 'Nadia', null, null],
    ['a rate that is not a number', { baseRate: 'abc' }, 'Nadia', null, 'team.form.badFile'],
    ['an account with a 3-character key', {}, 'Nadia', { passkey: '482' }, 'team.form.shortKey'],
  ])('%s', (_, over, name, acc, want) => expect(employeeRefusal(name, { ...newFileDraft('2024-03-01'), ...over }, acc)).toBe(want));

  it('decided pay is stored as monthly with payDecided; daily and hourly pay always track arrivals', () => {
    const f = { ...newFileDraft('2024-03-01'), payBasis: 'decided' as const, baseRate: '30000', trackArrivals: false };
    expect(fileOf(f, 'Nadia', '')).toMatchObject({ payBasis: 'monthly', payDecided: true, baseRate: 30000, trackArrivals: false });
    expect(fileOf({ ...f, payBasis: 'hourly' }, 'Nadia', '')).toMatchObject({ payBasis: 'hourly', payDecided: false, trackArrivals: true });
  });
});

describe('saving an account', () => {
  const deps = () => ({
    addProfile: vi.fn(async () => ({})),
    updateProfile: vi.fn(async () => ({})),
    invoke: vi.fn(async (name: string): Promise<unknown> => {
      throw new CommandUnavailable(name, 'fr');
    }),
  });

  it('new, edited, and new with a file each take their own path', async () => {
    const d = deps();
    expect(await saveAccount(draft({ name: 'Nadia', passkey: '4821' }), d)).toBe('team.created');
    expect(d.addProfile).toHaveBeenCalledWith(expect.objectContaining({ name: 'Nadia', passkey: '4821' }));
    expect(await saveAccount(draft({ id: 'u-1', name: 'Nadia' }), d)).toBe('team.updated');
    expect(d.updateProfile).toHaveBeenCalledWith('u-1', expect.not.objectContaining({ passkey: expect.anything() }));
  });

  it('a new account carries its form\'s request id, with or without a file', async () => {
    const d = deps();
    await saveAccount({ ...draft({ name: 'Nadia', passkey: '4821' }), requestId: 'req-a' }, d);
    expect(d.addProfile).toHaveBeenCalledWith(expect.objectContaining({ name: 'Nadia' }), 'req-a');
    await expect(saveAccount({ ...draft({ name: 'Nadia', passkey: '4821', withFile: true }), requestId: 'req-b' }, d)).rejects.toThrow();
    expect(d.invoke).toHaveBeenCalledWith('staff_create_linked', expect.objectContaining({ requestId: 'req-b' }));
  });

  it('an account with a file goes to the staff command, whose absence is refused with its text', async () => {
    const d = deps();
    await expect(saveAccount(draft({ name: 'Nadia', passkey: '4821', withFile: true }), d)).rejects.toThrow('L’équipe et la paie ne sont pas encore disponibles dans cette version.');
    expect(d.invoke).toHaveBeenCalledWith('staff_create_linked', expect.objectContaining({ user: expect.objectContaining({ name: 'Nadia' }), employee: expect.objectContaining({ name: 'Nadia' }) }));
    expect(d.addProfile).not.toHaveBeenCalled();
  });

  it('an employee file goes to employee_save, or with its account to staff_create_linked; both missing commands say so', async () => {
    const d = deps();
    const employee = { id: '', active: true, number: ' 7 ', name: 'Karim', photoData: '', linkedUserId: null, file: newFileDraft('2024-03-01'), account: null };
    await expect(saveEmployee(employee, d.invoke)).rejects.toThrow('L’équipe et la paie ne sont pas encore disponibles dans cette version.');
    expect(d.invoke).toHaveBeenLastCalledWith('employee_save', { employee: expect.objectContaining({ name: 'Karim', employeeNumber: '7' }) });
    await expect(saveEmployee({ ...employee, account: { role: 'cashier', passkey: '5173' } }, d.invoke)).rejects.toThrow(CommandUnavailable);
    expect(d.invoke).toHaveBeenLastCalledWith('staff_create_linked', {
      user: { name: 'Karim', role: 'cashier', passkey: '5173', permissions: DEFAULT_PERMISSIONS, photoData: '' },
      employee: expect.objectContaining({ name: 'Karim' }),
    });
  });

  it("a new file goes under its opening's request, so that sent again it is one file; a stored one never", async () => {
    const invoke = vi.fn(async (): Promise<unknown> => ({}));
    const fresh = { id: '', active: true, number: '', name: 'Karim', photoData: '', linkedUserId: null, file: newFileDraft('2024-03-01'), account: null, requestId: 'opening-1' };
    await saveEmployee(fresh, invoke);
    await saveEmployee({ ...fresh, file: { ...fresh.file, phone: '0661' } }, invoke);
    expect(invoke.mock.calls.map((c) => (c as unknown[])[1])).toEqual([
      expect.objectContaining({ requestId: 'opening-1' }),
      expect.objectContaining({ requestId: 'opening-1', employee: expect.objectContaining({ phone: '0661' }) }),
    ]);
    await saveEmployee({ ...fresh, account: { role: 'cashier', passkey: '5173' } }, invoke);
    expect(invoke).toHaveBeenLastCalledWith('staff_create_linked', expect.objectContaining({ requestId: 'opening-1' }));
    await saveEmployee({ ...fresh, id: 'employee-9' }, invoke);
    expect(invoke).toHaveBeenLastCalledWith('employee_save', { employee: expect.objectContaining({ id: 'employee-9' }) });
    await saveEmployee({ ...fresh, id: 'employee-9', account: { role: 'cashier', passkey: '5173' } }, invoke);
    expect(invoke).toHaveBeenLastCalledWith('staff_create_linked', { user: expect.anything(), employee: expect.objectContaining({ id: 'employee-9' }) });
  });

  it('a stored file edited keeps its id, number, account and state; a decided pay comes back as decided', async () => {
    const d = deps();
    const stored = {
      id: 'employee-9', employeeNumber: 'EMP-9', name: 'Lina', phone: '', address: '', jobTitle: 'Vendeuse', employmentStart: '2025-02-01', employmentEnd: null,
      payBasis: 'monthly', baseRate: 30000, payDecided: true, linkedUserId: 'u-4', active: true, photoData: null, trackArrivals: false, expectedArrival: '08:30',
    };
    const draft = employeeDraftOf(stored);
    expect(draft.file.payBasis).toBe('decided');
    await expect(saveEmployee({ ...draft, file: { ...draft.file, payBasis: 'monthly', baseRate: '32000' } }, d.invoke)).rejects.toThrow(CommandUnavailable);
    expect(d.invoke).toHaveBeenLastCalledWith('employee_save', {
      employee: expect.objectContaining({ id: 'employee-9', employeeNumber: 'EMP-9', linkedUserId: 'u-4', payBasis: 'monthly', payDecided: false, baseRate: 32000, expectedArrival: '08:30' }),
    });
  });

  it("a save sends what the form changed and keeps what another manager changed meanwhile", async () => {
    const d = deps();
    const opened = accountDraft(account('cashier', { canProcessRefund: true }));
    await saveAccount({ ...opened, name: 'Nadia B.' }, d);
    // The role and rights as the form showed them are left as stored now.
    expect(d.updateProfile).toHaveBeenLastCalledWith(opened.id, { name: 'Nadia B.' });
    // A cashier made a manager with a key typed: one change carries both, as
    // the core asks of an account still on its installation code.
    await saveAccount({ ...opened, role: 'manager', passkey: ' 3141 ' }, d);
    expect(d.updateProfile).toHaveBeenLastCalledWith(opened.id, { role: 'manager', permissions: null, passkey: '3141' });

    const file = {
      id: 'employee-9', employeeNumber: 'EMP-9', name: 'Lina', phone: '0550', address: '', jobTitle: 'Vendeuse', employmentStart: '2025-02-01', employmentEnd: null,
      payBasis: 'monthly', baseRate: 30000, payDecided: false, linkedUserId: 'u-4', active: true, photoData: null, trackArrivals: true, expectedArrival: '08:30',
    };
    // Meanwhile another manager ended the contract and raised the rate.
    const now = { ...file, employmentEnd: '2026-12-31', active: false, baseRate: 32000 };
    const invoke = vi.fn(async (name: string): Promise<unknown> => (name === 'employees_list' ? [now] : {}));
    const draft = employeeDraftOf(file);
    await saveEmployee({ ...draft, file: { ...draft.file, phone: '0661' } }, invoke);
    expect(invoke).toHaveBeenLastCalledWith('employee_save', {
      employee: expect.objectContaining({ phone: '0661', employmentEnd: '2026-12-31', active: false, baseRate: 32000 }),
    });
  });

  it('a photo over 2,000,000 bytes is refused before it is read', async () => {
    await expect(readPhoto(new Blob([new Uint8Array(2_000_001)]))).rejects.toThrow('team.photoTooBig');
  });
});
