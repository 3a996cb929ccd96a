// The settings pages: the settings themselves and the legal identity, each
// loaded when first opened.
import { lazy } from 'react';
import { Route, Routes } from 'react-router-dom';

const SettingsPage = lazy(() => import('./SettingsPage'));
const IdentityPage = lazy(() => import('./IdentityPage'));

export function SettingsArea() {
  return (
    <Routes>
      <Route index element={<SettingsPage />} />
      <Route path="identite" element={<IdentityPage />} />
    </Routes>
  );
}
