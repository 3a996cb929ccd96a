// The phone app's screens beyond selling and pairing, each area loaded when
// first opened: the catalogue and stock, and the "Plus" pages. `Guard`
// sends a person who may not open a path back home.
import { lazy, type ComponentType, type ReactElement } from 'react';
import { Route } from 'react-router-dom';

const ProductsArea = lazy(() => import('./catalogue/ProductsArea'));
const OffersPage = lazy(() => import('./catalogue/OffersPage'));

export function screenRoutes(Guard: ComponentType<{ children: ReactElement }>): ReactElement[] {
  const guarded = (path: string, Page: ComponentType) => <Route key={path} path={path} element={<Guard><Page /></Guard>} />;
  return [guarded('/m/produits/*', ProductsArea), guarded('/m/plus/offres', OffersPage)];
}
