// The phone's purchasing pages: purchases (/m/plus/achats) with the bon that
// enters, corrects or returns one, and supplier orders (/m/plus/commandes).
import { lazy } from 'react';
import { Route, Routes } from 'react-router-dom';

const PurchaseList = lazy(() => import('./PurchaseList'));
const BonPage = lazy(() => import('./BonPage'));
const PurchaseCard = lazy(() => import('./PurchaseCard'));
const ReturnPage = lazy(() => import('./ReturnPage'));
const OrdersPage = lazy(() => import('./OrdersPage'));
const OrderCard = lazy(() => import('./OrdersPage').then((m) => ({ default: m.OrderCard })));

export function PurchasesArea() {
  return (
    <Routes>
      <Route index element={<PurchaseList />} />
      <Route path="nouveau" element={<BonPage />} />
      <Route path=":id" element={<PurchaseCard />} />
      <Route path=":id/corriger" element={<BonPage />} />
      <Route path=":id/retour" element={<ReturnPage />} />
    </Routes>
  );
}

export function OrdersArea() {
  return (
    <Routes>
      <Route index element={<OrdersPage />} />
      <Route path=":id" element={<OrderCard />} />
    </Routes>
  );
}
