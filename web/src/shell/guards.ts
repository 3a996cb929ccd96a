// The rules of the route guards, the keyboard sections and the start screen.
import type { IconName } from '../components/Icon';
import { EXISTING_PATHS, MANAGEMENT_HOME } from './existing_paths';
import { getPermissions, type Account, type PermissionKey } from './permissions';

const hasScreen = (path: string) => EXISTING_PATHS.has(path);

export interface Viewer {
  openMode: boolean;
  account: Pick<Account, 'role' | 'permissions'> | null | undefined;
}

const isManager = (v: Viewer) => v.account?.role === 'manager';
const can = (v: Viewer, flag: PermissionKey) => getPermissions(v.account)[flag];

export const signedInRule = (v: Viewer) => v.openMode || !!v.account;
export const managerRule = (v: Viewer) => v.openMode || isManager(v);
export const teamRule = (v: Viewer) => v.openMode || isManager(v) || (!!v.account && can(v, 'canManageAttendance'));

const MANAGEMENT_FLAGS: PermissionKey[] = [
  'canViewDashboard',
  'canViewProducts',
  'canViewPurchases',
  'canViewContacts',
  'canViewCashHistory',
  'canViewReports',
  'canViewStoreInfo',
  'canViewDayTreasury',
];
export const managementRule = (v: Viewer) =>
  v.openMode || isManager(v) || (!!v.account && MANAGEMENT_FLAGS.some((f) => can(v, f)));

/**
 * Who may enter the management frame: anyone with a management tab, a
 * cashier whose only duty there is the team's attendance, and one who handles
 * repairs (the team and repairs screens then judge them by their own rules).
 * The till's control area and the dock send such a cashier there.
 */
export const managementFrameRule = (v: Viewer) =>
  managementRule(v) || teamRule(v) || (!!v.account && can(v, 'canManageRepairs'));

// First matching row decides; null = managers only.
const PATH_TABLE: [string, PermissionKey | null][] = [
  ['/management/products', 'canViewProducts'],
  ['/management/scales', 'canViewProducts'],
  ['/management/purchases', 'canViewPurchases'],
  ['/management/contacts', 'canViewContacts'],
  ['/management/cash', 'canViewDayTreasury'],
  ['/management/reports', 'canViewReports'],
  ['/management/store', 'canViewStoreInfo'],
  ['/management/repairs', 'canManageRepairs'],
  ['/management/users', null],
  ['/management/connect', null],
  ['/management', 'canViewDashboard'],
];

function rowMatches(row: string, path: string): boolean {
  if (row === '/management') return path === '/management';
  return path === row || path.startsWith(row + '/');
}

/** The flag a non-manager needs to open a management path; null when none may. */
export function pathFlag(path: string): PermissionKey | null {
  return PATH_TABLE.find(([p]) => rowMatches(p, path))?.[1] ?? null;
}

export function pathRule(v: Viewer, path: string): boolean {
  if (v.openMode || isManager(v)) return true;
  if (!v.account) return false;
  const flag = pathFlag(path);
  return flag !== null && can(v, flag);
}

// ---- Keyboard sections --------------------------------------------------------

export interface Section {
  id: string;
  letter: string;
  path: string;
  label: string;
}

export const SECTIONS: Section[] = [
  { id: 'till', letter: 'V', path: '/register', label: 'shortcuts.section.till' },
  { id: 'dashboard', letter: 'D', path: '/management', label: 'dock.dashboard' },
  { id: 'products', letter: 'A', path: '/management/products', label: 'dock.articles' },
  { id: 'purchases', letter: 'F', path: '/management/purchases', label: 'dock.purchases' },
  { id: 'contacts', letter: 'C', path: '/management/contacts', label: 'dock.contacts' },
  { id: 'cash', letter: 'T', path: '/management/cash', label: 'dock.cash' },
  { id: 'reports', letter: 'R', path: '/management/reports', label: 'dock.reports' },
  { id: 'team', letter: 'E', path: '/management/users', label: 'dock.users' },
  { id: 'store', letter: 'M', path: '/management/store', label: 'dock.store' },
  { id: 'repairs', letter: 'W', path: '/management/repairs', label: 'dock.repairs' },
  { id: 'scales', letter: 'B', path: '/management/scales', label: 'dock.scales' },
  { id: 'settings', letter: 'P', path: '/settings', label: 'label.settings' },
];

export interface DockArea {
  path: string;
  label: string;
  color: string;
  icon: IconName;
}

export const DOCK_AREAS: DockArea[] = [
  { path: '/management', label: 'dock.dashboard', color: 'primary', icon: 'dashboard' },
  { path: '/management/products', label: 'dock.articles', color: 'success', icon: 'articles' },
  { path: '/management/purchases', label: 'dock.purchases', color: 'info', icon: 'purchases' },
  { path: '/management/cash', label: 'dock.cash', color: 'warning', icon: 'cash' },
  { path: '/management/reports', label: 'dock.reports', color: 'accent', icon: 'reports' },
  { path: '/management/users', label: 'dock.users', color: 'primary', icon: 'users' },
  { path: '/management/store', label: 'dock.store', color: 'warning', icon: 'store' },
  { path: '/management/contacts', label: 'dock.contacts', color: 'success', icon: 'contacts' },
  { path: '/management/repairs', label: 'dock.repairs', color: 'warning', icon: 'repairs' },
  { path: '/management/scales', label: 'dock.scales', color: 'warning', icon: 'scales' },
];

/** A dock button is shown when the path rule passes (users: also the team rule). */
export function dockAreaShown(v: Viewer, area: DockArea, exists: (path: string) => boolean = hasScreen): boolean {
  if (!exists(area.path)) return false;
  return pathRule(v, area.path) || (area.path === '/management/users' && teamRule(v));
}

export function sectionAllowed(v: Viewer, section: Section): boolean {
  if (section.id === 'till' || section.id === 'settings') return signedInRule(v);
  if (section.id === 'team') return teamRule(v);
  return pathRule(v, section.path);
}

/** Where Alt+G leads from `path`, or nothing when no area may be opened. */
export function controlTarget(v: Viewer, path: string, exists: (path: string) => boolean = hasScreen): string | undefined {
  if (path.startsWith('/management') || path.startsWith('/settings')) return '/register';
  const area = DOCK_AREAS.find((a) => dockAreaShown(v, a, exists));
  return area?.path;
}

// ---- Start screen after a sign-in --------------------------------------------

const SECTION_PATHS = SECTIONS.filter((s) => s.id !== 'settings').map((s) => s.path);

export function validStartValue(value: unknown): value is string {
  return value === 'default' || value === 'last' || (typeof value === 'string' && SECTION_PATHS.includes(value));
}

export interface StartInputs {
  viewer: Viewer;
  own: unknown; // ("me", "startScreen")
  shop: unknown; // the policy's startScreen
  lastPath: unknown; // ("me", "lastPath")
  /** Whether the store profile accepts the path (features switched off). */
  profileAccepts?: (path: string) => boolean;
}

/** The effective start value: own when valid and not "default", else the shop's when valid, else "default". */
export function effectiveStartValue(own: unknown, shop: unknown): string {
  if (validStartValue(own) && own !== 'default') return own;
  if (validStartValue(shop)) return shop;
  return 'default';
}

export function startScreen(inputs: StartInputs): string {
  const { viewer } = inputs;
  const accepts = inputs.profileAccepts ?? (() => true);
  const allowed = (path: string) =>
    accepts(path) && (path === '/management' || path.startsWith('/management/') ? pathRule(viewer, path) : true);
  let fallback = isManager(viewer) ? MANAGEMENT_HOME : '/register';
  if (!allowed(fallback)) fallback = '/register';
  const chosen = effectiveStartValue(inputs.own, inputs.shop);
  if (chosen === 'default') return fallback;
  if (chosen === 'last') {
    const last = inputs.lastPath;
    const shape =
      typeof last === 'string' && (last === '/register' || last === '/management' || last.startsWith('/management/'));
    return shape && allowed(last as string) ? (last as string) : fallback;
  }
  return allowed(chosen) ? chosen : fallback;
}

/** Whether a change of path to `path` is recorded as the last path. */
export function recordsLastPath(path: string, own: unknown, shop: unknown): boolean {
  const tracked = path === '/register' || path === '/management' || path.startsWith('/management/');
  return tracked && effectiveStartValue(own, shop) === 'last';
}
