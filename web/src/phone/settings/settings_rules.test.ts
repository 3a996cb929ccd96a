import { describe, expect, it } from 'vitest';
import type { Account } from '../../shell/permissions';
import { parsePrinterAddress } from './printer_rules';
import {
  accountChange,
  accountFailure,
  cacheSize,
  identityErrors,
  minutesUntilEight,
  phoneCsv,
  reminderParts,
  sheetProblem,
  sortAccounts,
  type AccountSheet,
} from './settings_rules';

const at = (h: number, m: number) => new Date(2025, 2, 7, h, m, 0, 0);

describe('the morning reminder', () => {
  it.each([
    [9, 30, 1350],
    [7, 59, 1],
    [8, 0, 1440],
    [0, 0, 480],
    [23, 59, 481],
  ])('at %i:%i it is scheduled %i minutes ahead', (h, m, minutes) => {
    expect(minutesUntilEight(at(h, m))).toBe(minutes);
  });

  it('tells only the counts above 0, in the singular for one', () => {
    const many = <T,>(n: number) => Array.from({ length: n }, () => ({}) as T);
    expect(reminderParts({ out: many(3), low: many(0), expiring: many(1) })).toEqual([
      ['pset.notice.out', { n: 3 }],
      ['pset.notice.lots1', { n: 1 }],
    ]);
    expect(reminderParts({ out: [], low: many(1), expiring: [] })).toEqual([['pset.notice.low1', { n: 1 }]]);
    expect(reminderParts({ out: [], low: [], expiring: [] })).toEqual([]);
  });
});

describe('the cache size', () => {
  it.each([
    [0, 'pset.cache.ko', 1],
    [300, 'pset.cache.ko', 1],
    [1024 * 1023, 'pset.cache.ko', 1023],
    [1024 * 1024, 'pset.cache.mo', 1],
    [1024 * 1024 * 12.34, 'pset.cache.mo', 12.3],
    [Number.NaN, 'pset.cache.ko', 1],
  ])('%d bytes read as %s %d', (bytes, key, n) => {
    expect(cacheSize(bytes)).toEqual({ key, n });
  });
});

const account = (id: string, name: string, role: string, active = true): Account => ({ id, name, role, active });

describe('the accounts', () => {
  const list = [account('c2', 'Zoé', 'cashier'), account('m1', 'Nour', 'manager'), account('c1', 'amine', 'cashier'), account('m0', 'Ali', 'manager', false)];

  it('lists active accounts first, managers before cashiers, then by name', () => {
    expect(sortAccounts(list).map((a) => a.id)).toEqual(['m1', 'c1', 'c2', 'm0']);
  });

  const sheet = (over: Partial<AccountSheet>): AccountSheet => ({ id: 'm1', name: 'Nour', role: 'manager', code: '', active: true, ...over });
  it.each([
    ['a blank name', sheet({ name: '  ' }), 'name'],
    ['a new account without code', sheet({ id: null, code: '' }), 'code'],
    ['a code of 3', sheet({ code: '123' }), 'shortCode'],
    ['a code of 65', sheet({ code: '1'.repeat(65) }), 'shortCode'],
    ['the last manager made cashier', sheet({ role: 'cashier' }), 'lastManager'],
    ['the last manager deactivated', sheet({ active: false }), 'lastManager'],
    ['a cashier deactivated', sheet({ id: 'c1', name: 'amine', role: 'cashier', active: false }), undefined],
    ['a cashier made manager with a new code', sheet({ id: 'c1', name: 'amine', code: '5555' }), undefined],
  ])('%s', (_, s, problem) => {
    expect(sheetProblem(s, list)).toBe(problem);
  });

  it('lets a manager step down while another is active', () => {
    expect(sheetProblem(sheet({ role: 'cashier' }), [...list, account('m2', 'Samir', 'manager')])).toBeUndefined();
  });

  it('sends the code only when one is typed', () => {
    expect(accountChange(sheet({ name: ' Nour ' }))).toEqual({ name: 'Nour', role: 'manager', active: true });
    expect(accountChange(sheet({ code: ' 9999 ' }))).toEqual({ name: 'Nour', role: 'manager', active: true, passkey: '9999' });
  });

  it.each([
    [0, 'PC unreachable', 'pset.users.unreachable'],
    [403, 'Manager role required', 'pset.managerOnly'],
    [400, 'Passkey already used by Nour', 'pset.users.codeTaken'],
    [undefined, 'Ce code est déjà pris', 'pset.users.codeTaken'],
    [undefined, 'Seul un gérant peut modifier ces réglages.', 'pset.managerOnly'],
    [500, 'database is locked', 'pset.saveFailed'],
  ])('a refusal %s "%s" tells %s', (status, message, key) => {
    expect(accountFailure(status, message)).toBe(key);
  });
});

describe('the legal identity', () => {
  const complete = {
    legalName: 'Nour SARL', activity: 'Épicerie', legalForm: 'Personne physique', address: '1 rue', city: 'Alger', wilaya: 'Alger',
    rc: '16/00-123', nif: '000 123 456 789 012', nis: '000123456789012', ai: '16123456789', postalCode: '', rib: '', taxRegime: 'vat',
  };
  it.each([
    ['complete, the NIF in groups', {}, {}],
    ['a NIF of 14 digits', { nif: '00012345678901' }, { nif: { kind: 'digits', count: 15 } }],
    ['a postal code of 4', { postalCode: '1600' }, { postalCode: { kind: 'digits', count: 5 } }],
    ['a postal code of 5', { postalCode: '16000' }, {}],
    ['a RIB of 19', { rib: '0'.repeat(19) }, { rib: { kind: 'digits', count: 20 } }],
    ['no AI', { ai: ' ' }, { ai: { kind: 'required' } }],
    ['a SARL in small letters without capital', { legalForm: 'sarl' }, { shareCapital: { kind: 'required' } }],
    ['an exempt shop without its reason', { taxRegime: 'exempt' }, { exemptionReason: { kind: 'required' } }],
  ])('%s', (_, change, errors) => {
    expect(identityErrors({ ...complete, ...change })).toEqual(errors);
  });
});

describe('the printer address', () => {
  it.each([
    ['192,168,1,50', '192.168.1.50'],
    [' 10.0.0.7:9100 ', '10.0.0.7:9100'],
    ['192.168.1.256', undefined],
    ['192.168.1.50:70000', undefined],
    ['192.168.1.50:0', undefined],
    ['192.168.1', undefined],
    ['printer.local', undefined],
  ])('%s reads as %s', (typed, stored) => {
    expect(parsePrinterAddress(typed)).toBe(stored);
  });
});

describe('the CSV files the phone writes', () => {
  it('has a byte-order mark, ";" between fields, CR LF, quotes where needed and formulas defused', () => {
    const text = phoneCsv([
      ['Ligne', 'Colonne', 'Problème'],
      ['3', 'Prix; TTC', 'dit "non"\nici'],
      ['4', '=HYPERLINK("x")', '-5'],
    ]);
    expect(text).toBe('\uFEFFLigne;Colonne;Problème\r\n3;"Prix; TTC";"dit ""non""\nici"\r\n4;"\'=HYPERLINK(""x"")";\'-5\r\n');
  });
});
