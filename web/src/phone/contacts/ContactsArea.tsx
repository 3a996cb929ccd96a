// The phone's customers (/m/plus/clients) and suppliers (/m/plus/fournisseurs):
// a list, a contact's card, its form and, for a customer, its statement.
import { lazy } from 'react';
import { Route, Routes } from 'react-router-dom';
import type { ContactKind } from './contact_phone_rules';

const ContactList = lazy(() => import('./ContactList'));
const ContactCard = lazy(() => import('./ContactCard'));
const ContactFormPage = lazy(() => import('./ContactFormPage'));
const StatementPage = lazy(() => import('./StatementPage'));

function Area({ kind }: { kind: ContactKind }) {
  return (
    <Routes>
      <Route index element={<ContactList kind={kind} />} />
      <Route path="nouveau" element={<ContactFormPage kind={kind} />} />
      <Route path=":id" element={<ContactCard kind={kind} />} />
      <Route path=":id/modifier" element={<ContactFormPage kind={kind} />} />
      {kind === 'customers' && <Route path=":id/releve" element={<StatementPage />} />}
    </Routes>
  );
}

export const CustomersArea = () => <Area kind="customers" />;
export const SuppliersArea = () => <Area kind="suppliers" />;
