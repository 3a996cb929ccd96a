// The phone's catalogue and stock pages, under /m/produits: the list, an
// article's card, its form and variants, the alerts and the quick count.
import { lazy, useEffect } from 'react';
import { Route, Routes } from 'react-router-dom';
import { catalogueCache } from '../../products/catalogue_cache';
import { MIRROR_REFRESHED_EVENT } from '../link';

const ProductList = lazy(() => import('./ProductList'));
const ProductCard = lazy(() => import('./ProductCard'));
const ProductFormPage = lazy(() => import('./ProductFormPage'));
const VariantsPage = lazy(() => import('./VariantsPage'));
const AlertsPage = lazy(() => import('./AlertsPage'));
const StocktakePage = lazy(() => import('./StocktakePage'));

/** The catalogue follows what the PC's changes brought into the mirror. */
export function useCatalogueFollowsPc(): void {
  useEffect(() => {
    const again = () => void catalogueCache().reload();
    window.addEventListener(MIRROR_REFRESHED_EVENT, again);
    return () => window.removeEventListener(MIRROR_REFRESHED_EVENT, again);
  }, []);
}

export default function ProductsArea() {
  useCatalogueFollowsPc();
  return (
    <Routes>
      <Route index element={<ProductList />} />
      <Route path="nouveau" element={<ProductFormPage />} />
      <Route path="alertes" element={<AlertsPage />} />
      <Route path="inventaire" element={<StocktakePage />} />
      <Route path=":id" element={<ProductCard />} />
      <Route path=":id/modifier" element={<ProductFormPage />} />
      <Route path=":id/variantes" element={<VariantsPage />} />
    </Routes>
  );
}
