// The phone app's screens beyond selling and pairing, each area loaded when
// first opened: the catalogue and stock, customers and suppliers, and the other "Plus" pages. `Guard`
// sends a person who may not open a path back home.
import { lazy, type ComponentType, type ReactElement } from 'react';
import { Route } from 'react-router-dom';

const ProductsArea = lazy(() => import('./catalogue/ProductsArea'));
const OffersPage = lazy(() => import('./catalogue/OffersPage'));
const CustomersArea = lazy(() => import('./contacts/ContactsArea').then((m) => ({ default: m.CustomersArea })));
const PurchasesArea = lazy(() => import('./purchases/PurchasesArea').then((m) => ({ default: m.PurchasesArea })));
const OrdersArea = lazy(() => import('./purchases/PurchasesArea').then((m) => ({ default: m.OrdersArea })));
const CashPage = lazy(() => import('./money/CashPage'));
const ExpensesPage = lazy(() => import('./money/ExpensesPage'));
const ReportsPage = lazy(() => import('./money/ReportsPage'));
const SuppliersArea = lazy(() => import('./contacts/ContactsArea').then((m) => ({ default: m.SuppliersArea })));
const SettingsArea = lazy(() => import('./settings/SettingsArea').then((m) => ({ default: m.SettingsArea })));
const UsersPage = lazy(() => import('./settings/UsersPage'));
const PrinterPage = lazy(() => import('./settings/PrinterPage'));
const ImportPage = lazy(() => import('./settings/ImportPage'));
const DocumentsPage = lazy(() => import('./sell/DocumentsPage'));

export function screenRoutes(Guard: ComponentType<{ children: ReactElement }>): ReactElement[] {
  const guarded = (path: string, Page: ComponentType) => <Route key={path} path={path} element={<Guard><Page /></Guard>} />;
  return [
    guarded('/m/produits/*', ProductsArea),
    guarded('/m/plus/offres', OffersPage),
    guarded('/m/plus/clients/*', CustomersArea),
    guarded('/m/plus/fournisseurs/*', SuppliersArea),
    guarded('/m/plus/achats/*', PurchasesArea),
    guarded('/m/plus/commandes/*', OrdersArea),
    guarded('/m/plus/parametres/*', SettingsArea),
    guarded('/m/plus/utilisateurs', UsersPage),
    guarded('/m/plus/imprimante', PrinterPage),
    guarded('/m/plus/import', ImportPage),
    guarded('/m/plus/caisse', CashPage),
    guarded('/m/plus/depenses', ExpensesPage),
    guarded('/m/plus/rapports', ReportsPage),
    guarded('/m/plus/devis', DocumentsPage),
  ];
}
