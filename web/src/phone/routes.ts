// Which paths of the phone app a person may open: a path matches itself and
// everything below it; unlisted paths are open to every signed-in person;
// managers pass every right, and the open mode lets everything through.
import { getPermissions, type Account } from '../shell/permissions';

type Need = { right: string } | { role: 'manager' };

const TABLE: [string, Need][] = [
  ['/m/ventes', { right: 'canViewSalesHistory' }],
  ['/m/produits', { right: 'canViewProducts' }],
  ['/m/plus/clients', { right: 'canViewContacts' }],
  ['/m/plus/fournisseurs', { right: 'canViewContacts' }],
  ['/m/plus/achats', { right: 'canViewPurchases' }],
  ['/m/plus/commandes', { right: 'canViewPurchases' }],
  ['/m/plus/caisse', { right: 'canViewCashHistory' }],
  ['/m/plus/depenses', { right: 'canViewReports' }],
  ['/m/plus/rapports', { right: 'canViewReports' }],
  ['/m/plus/devis', { right: 'canViewSalesHistory' }],
  ['/m/plus/offres', { right: 'canViewProducts' }],
  ['/m/plus/utilisateurs', { role: 'manager' }],
  ['/m/plus/import', { role: 'manager' }],
];

const under = (path: string, root: string) => path === root || path.startsWith(`${root}/`);

export function mayOpen(path: string, person: Account | undefined, openMode: boolean): boolean {
  if (openMode) return true;
  if (!person) return false;
  if (person.role === 'manager') return true;
  const need = TABLE.find(([root]) => under(path, root))?.[1];
  if (!need) return true;
  if ('role' in need) return false;
  return (getPermissions(person) as Record<string, unknown>)[need.right] === true;
}

/** May the person do a right-gated action: open mode or nobody signed in lets it through. */
export function mayDo(right: string, person: Account | undefined, openMode: boolean): boolean {
  if (openMode || !person) return true;
  return (getPermissions(person) as Record<string, unknown>)[right] === true;
}

export const TABS = [
  { to: '/m', label: 'phone.tab.home', icon: 'home' },
  { to: '/m/vendre', label: 'phone.tab.sell', icon: 'till' },
  { to: '/m/ventes', label: 'phone.tab.sales', icon: 'reports' },
  { to: '/m/produits', label: 'phone.tab.products', icon: 'articles' },
  { to: '/m/plus', label: 'phone.tab.more', icon: 'more' },
] as const;

/** The tab of a path: the first whose path starts it (the home tab only for itself). */
export function currentTab(path: string): string | undefined {
  return TABS.find((t) => (t.to === '/m' ? path === '/m' : under(path, t.to)))?.to;
}
