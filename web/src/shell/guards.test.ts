import { describe, expect, it } from 'vitest';
import {
  DOCK_AREAS,
  controlTarget,
  dockAreaShown,
  managementFrameRule,
  managementRule,
  managerRule,
  pathRule,
  recordsLastPath,
  signedInRule,
  startScreen,
  teamRule,
  type Viewer,
} from './guards';
import { getPermissions } from './permissions';

const cashier = (permissions: Record<string, boolean> = {}): Viewer => ({
  openMode: false,
  account: { role: 'cashier', permissions },
});
const manager: Viewer = { openMode: false, account: { role: 'manager' } };
const open: Viewer = { openMode: true, account: undefined };
const nobody: Viewer = { openMode: false, account: undefined };
const everyButAttendance = Object.fromEntries(
  Object.keys(getPermissions(undefined)).map((k) => [k, k !== 'canManageAttendance']),
);

describe('guard rules', () => {
  it.each([
    ['signed in', signedInRule, [open, manager, cashier()], [nobody]],
    ['manager', managerRule, [open, manager], [cashier(everyButAttendance), nobody]],
    ['team', teamRule, [open, manager, cashier({ canManageAttendance: true })], [cashier(everyButAttendance), nobody]],
    ['management', managementRule, [open, manager, cashier({ canViewReports: true }), cashier({ canViewDayTreasury: true })],
      [cashier(), cashier({ canManageRepairs: true, canManageAttendance: true }), nobody]],
    // The defaults handle repairs, which the till's control area opens in the frame.
    ['management frame', managementFrameRule, [open, manager, cashier({ canViewReports: true }), cashier({ canManageAttendance: true }), cashier(), cashier({ canManageRepairs: true })],
      [cashier({ canManageRepairs: false }), nobody]],
  ] as const)('%s', (_, rule, pass, refuse) => {
    for (const v of pass) expect(rule(v)).toBe(true);
    for (const v of refuse) expect(rule(v)).toBe(false);
  });

  it.each([
    ['/management/products', cashier({ canViewProducts: true }), true],
    ['/management/scales', cashier({ canViewProducts: true }), true],
    ['/management/products/edit/1', cashier({ canViewProducts: true }), true],
    ['/management/cash', cashier({ canViewCashHistory: true }), false],
    ['/management/cash', cashier({ canViewDayTreasury: true }), true],
    ['/management/repairs', cashier(), true],
    ['/management/users', cashier(everyButAttendance), false],
    ['/management/connect', cashier(everyButAttendance), false],
    ['/management', cashier({ canViewDashboard: true }), true],
    ['/management', cashier({ canViewReports: true }), false],
    ['/management/unknown', cashier(everyButAttendance), false],
    ['/management/unknown', open, true],
    ['/management/users', manager, true],
    ['/management/reports', nobody, false],
  ] as const)('path %s for %j: %s', (path, viewer, allowed) => {
    expect(pathRule(viewer, path)).toBe(allowed);
  });

  it.each([
    ['/settings', manager, '/register'],
    ['/management/reports', cashier({ canViewReports: true }), '/register'],
    ['/register', manager, '/management'],
    ['/register', cashier({ canViewPurchases: true, canViewReports: true }), '/management/purchases'],
    ['/register', cashier(), '/management/repairs'],
    ['/register', cashier({ canManageRepairs: false }), undefined],
  ] as const)('Alt+G from %s for %j goes to %s', (path, viewer, to) => {
    expect(controlTarget(viewer, path)).toBe(to);
  });
});

describe('the management dock', () => {
  it.each([
    ['open mode', open, ['/management', '/management/products', '/management/purchases', '/management/cash', '/management/reports',
      '/management/users', '/management/store', '/management/contacts', '/management/repairs', '/management/scales']],
    ['a cashier who handles repairs only', cashier({ canManageRepairs: true }), ['/management/repairs']],
    ['a cashier with reports only', cashier({ canViewReports: true, canManageRepairs: false }), ['/management/reports']],
  ] as const)('%s sees its areas in order', (_, viewer, paths) => {
    expect(DOCK_AREAS.filter((a) => dockAreaShown(viewer, a)).map((a) => a.path)).toEqual(paths);
  });
});

describe('start screen after a sign-in', () => {
  const reports = cashier({ canViewReports: true });
  it.each([
    ['manager, default: the dashboard', manager, undefined, undefined, undefined, '/management'],
    ['cashier, default', cashier(), undefined, undefined, undefined, '/register'],
    ['manager whose dashboard is refused by the profile', manager, 'default', undefined, undefined, '/register', (p: string) => p !== '/management'],
    ['own path allowed', reports, '/management/reports', undefined, undefined, '/management/reports'],
    ['own path refused falls back', reports, '/management/products', undefined, undefined, '/register'],
    ['own "default" gives way to the shop', reports, 'default', '/management/reports', undefined, '/management/reports'],
    ['invalid own value gives way to the shop', manager, '/settings', 'last', '/management/users', '/management/users'],
    ['last path allowed', reports, 'last', undefined, '/management/reports', '/management/reports'],
    ['last path not a till or management path', manager, 'last', undefined, '/settings', '/management'],
    ['last path no longer allowed', reports, 'last', undefined, '/management/products', '/register'],
    ['shop value invalid', cashier(), undefined, 'nowhere', undefined, '/register'],
  ] as const)('%s', (_, viewer, own, shop, lastPath, expected, accepts?: (p: string) => boolean) => {
    expect(startScreen({ viewer, own, shop, lastPath, profileAccepts: accepts })).toBe(expected);
  });

  it.each([
    ['/management/reports', 'last', undefined, true],
    ['/register', undefined, 'last', true],
    ['/settings', 'last', undefined, false],
    ['/register', 'default', 'default', false],
  ] as const)('recording %s with own %s and shop %s: %s', (path, own, shop, records) => {
    expect(recordsLastPath(path, own, shop)).toBe(records);
  });
});
