// "Fournisseurs et dettes": the suppliers with their debt or credit, their
// form, paying a supplier, and archiving one that has no history.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import { callCore } from '../data/commands';
import type { Contact } from '../contacts/contact_rules';
import { useT } from '../i18n/LanguageProvider';
import { formatBusinessDate } from '../i18n/formats';
import { useToast } from '../shell/Toasts';
import { storeSupplier, supplierPaymentOfOpening, type SupplierPaymentDraft, type SupplierPaymentReply } from '../contacts/contact_writes';
import { businessDayOf } from './purchase_data';
import { printHtml } from '../data/html';
import { methodLabelOf, paymentPrintOf, printLabelsOf, purchaseDocumentHtml } from './purchase_prints';
import { amountWithin, localDay, newContactId, readAmount, type Purchase } from './purchase_rules';
import { supplierStatement, type StatementLine, type SupplierPayment, type SupplierReturnRecord } from './supplier_account';

type Person = { id: string; name: string } | undefined;
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** A supplier may be archived only without balance, purchases, lifetime totals or payments. */
export function supplierHasHistory(s: Contact, purchases: readonly Purchase[], paymentCount: number): boolean {
  return (
    Math.abs(s.balance) > 0.005 ||
    purchases.some((p) => p.supplier_id === s.id) ||
    (s.lifetimePurchased ?? 0) !== 0 ||
    (s.lifetimePaid ?? 0) !== 0 ||
    paymentCount > 0
  );
}

export function SuppliersTab({
  suppliers,
  purchases,
  returns,
  registerId,
  user,
  onChanged,
}: {
  suppliers: readonly Contact[];
  purchases: readonly Purchase[];
  returns: readonly SupplierReturnRecord[];
  registerId: string | undefined;
  user: Person;
  onChanged: () => void;
}) {
  const { t, formats, language } = useT();
  const toast = useToast();
  const [search, setSearch] = useState('');
  const [form, setForm] = useState<{ contact: Contact; original?: Contact; isNew: boolean; opening: string } | null>(null);
  const [paying, setPaying] = useState<{
    supplier: Contact;
    amount: string;
    method: string;
    reference: string;
    dayOpen: boolean;
    send: (draft: SupplierPaymentDraft) => Promise<SupplierPaymentReply>;
  } | null>(null);
  const [busy, setBusy] = useState(false);
  const [statement, setStatement] = useState<{ supplier: Contact; lines: StatementLine[] | null; payments: SupplierPayment[] } | null>(null);
  const [archived, setArchived] = useState<Contact[]>([]);
  const [showArchived, setShowArchived] = useState(false);

  const loadArchived = useCallback(() => {
    callCore<Contact[]>('archived_contacts_list').then(
      (list) => setArchived(Array.isArray(list) ? list.filter((c) => c.type === 'supplier') : []),
      () => setArchived([]),
    );
  }, []);
  useEffect(loadArchived, [loadArchived, suppliers]);

  const restore = async (s: Contact) => {
    try {
      await callCore('archived_contact_restore', { id: s.id });
      toast({ title: t('pu.supplier.restored', { name: s.name }) });
      loadArchived();
      onChanged();
    } catch (e) {
      toast({ title: t('pu.refused'), description: errorText(e), variant: 'destructive' });
    }
  };

  const printPayment = (p: SupplierPayment | undefined) => {
    if (!p) return;
    const refOf = (id: string) => {
      const bought = purchases.find((x) => x.id === id);
      return bought?.terms?.invoice_number || id;
    };
    printHtml(purchaseDocumentHtml(paymentPrintOf(p, refOf), printLabelsOf(t, 'payment', language), methodLabelOf(t)));
  };

  const openStatement = async (s: Contact) => {
    setStatement({ supplier: s, lines: null, payments: [] });
    try {
      const payments = await callCore<SupplierPayment[]>('supplier_payments_list', { supplierId: s.id });
      const list = Array.isArray(payments) ? payments : [];
      const lines = supplierStatement(
        s.balance,
        purchases.filter((p) => p.supplier_id === s.id),
        returns.filter((r) => r.supplier_id === s.id),
        list,
        methodLabelOf(t),
      );
      setStatement((cur) => (cur && cur.supplier.id === s.id ? { supplier: s, lines, payments: list } : cur));
    } catch (e) {
      setStatement(null);
      toast({ title: t('pu.refused'), description: errorText(e), variant: 'destructive' });
    }
  };

  const shown = useMemo(
    () => suppliers.filter((s) => s.name.toLowerCase().includes(search.trim().toLowerCase())).sort((a, b) => a.name.localeCompare(b.name)),
    [suppliers, search],
  );

  const save = async () => {
    if (!form || busy) return;
    const name = form.contact.name.trim();
    if (!name) {
      toast({ title: t('pu.supplier.nameRequired'), variant: 'destructive' });
      return;
    }
    const opening = readAmount(form.opening || '0');
    if (form.isNew && !Number.isFinite(opening)) {
      toast({ title: t('pu.pay.invalid'), variant: 'destructive' });
      return;
    }
    setBusy(true);
    try {
      // The form's copy may be old: only the fields edited go onto the contact as stored now.
      await storeSupplier({ ...form.contact, name }, form.original, opening);
      toast({ title: t(form.isNew ? 'pu.supplier.created' : 'pu.supplier.updated') });
      setForm(null);
      onChanged();
    } catch (e) {
      toast({ title: t('pu.refused'), description: errorText(e), variant: 'destructive' });
    } finally {
      setBusy(false);
    }
  };

  const archive = async (s: Contact) => {
    const payments = await callCore<unknown[]>('supplier_payments_list', { supplierId: s.id }).catch(() => []);
    if (supplierHasHistory(s, purchases, Array.isArray(payments) ? payments.length : 0)) {
      toast({ title: t('pu.supplier.hasHistory'), variant: 'destructive' });
      return;
    }
    try {
      await callCore('delete_contact', { id: s.id });
      toast({ title: t('pu.supplier.archived'), description: t('pu.supplier.archived.text') });
      onChanged();
    } catch (e) {
      toast({ title: t('pu.refused'), description: errorText(e), variant: 'destructive' });
    }
  };

  const startPay = async (s: Contact) => {
    const day = await businessDayOf(registerId);
    // One payment per opening of the dialog, whatever is edited between tries.
    setPaying({ supplier: s, amount: String(Math.abs(Math.min(0, s.balance))), method: day ? 'cash' : 'transfer', reference: '', dayOpen: !!day, send: supplierPaymentOfOpening() });
  };

  const pay = async () => {
    if (!paying || busy) return;
    const debt = Math.abs(Math.min(0, paying.supplier.balance));
    const amount = readAmount(paying.amount);
    if (!amountWithin(amount, debt)) {
      toast({ title: t('pu.pay.invalid'), description: t('pu.pay.max', { amount: formats.amount(debt) }), variant: 'destructive' });
      return;
    }
    setBusy(true);
    try {
      const day = paying.method === 'cash' ? await businessDayOf(registerId) : localDay();
      const { payment } = await paying.send({
        purchaseId: null,
        supplierId: paying.supplier.id,
        amount,
        method: paying.method,
        note: paying.reference.trim() || null,
        userId: user?.id ?? '',
        userName: user?.name ?? '',
        registerId: registerId ?? null,
        businessDate: day ?? localDay(),
      });
      toast({ title: t('pu.pay.done'), description: t('pu.pay.doneText', { amount: formats.amount(payment.amount), name: paying.supplier.name }) });
      setPaying(null);
      onChanged();
    } catch (e) {
      toast({ title: t('pu.pay.failed'), description: errorText(e), variant: 'destructive' });
    } finally {
      setBusy(false);
    }
  };

  const blank: Contact = { id: '', type: 'supplier', name: '', phone: '', email: '', address: '', notes: '', balance: 0, creditLimit: 0, paymentTermsDays: 0, vatRate: null, lifetimePurchased: 0, lifetimePaid: 0 };

  return (
    <section className="suppliers-tab" data-testid="suppliers-tab">
      <div className="purchases-filters">
        <input className="grow" aria-label={t('pu.suppliers.search')} placeholder={t('pu.suppliers.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
        <button type="button" className="primary" onClick={() => setForm({ contact: { ...blank, id: newContactId() }, isNew: true, opening: '0' })}>
          {t('pu.supplier.new')}
        </button>
      </div>
      {shown.length === 0 && <p className="muted">{suppliers.length === 0 ? t('pu.suppliers.none') : t('pu.suppliers.noMatch')}</p>}
      <ul className="supplier-list">
        {shown.map((s) => (
          <li key={s.id} data-supplier-id={s.id} className="supplier-row">
            <span className="grow">{s.name}</span>
            <span className="right" data-col="balance">
              {s.balance < -0.005 ? formats.amount(-s.balance) : s.balance > 0.005 ? t('pu.supplier.credit', { amount: formats.amount(s.balance) }) : '—'}
            </span>
            {s.balance < -0.005 && (
              <button type="button" onClick={() => void startPay(s)}>
                {t('pu.supplier.pay')}
              </button>
            )}
            <button type="button" onClick={() => void openStatement(s)}>
              {t('pu.statement')}
            </button>
            <button type="button" onClick={() => setForm({ contact: { ...s }, original: s, isNew: false, opening: '0' })}>
              {t('pu.edit')}
            </button>
            <button type="button" onClick={() => void archive(s)}>
              {t('pu.delete')}
            </button>
          </li>
        ))}
      </ul>
      {archived.length > 0 && (
        <div className="archived-suppliers" data-testid="archived-suppliers">
          <button type="button" aria-expanded={showArchived} onClick={() => setShowArchived(!showArchived)}>
            {t('pu.suppliers.archived', { count: archived.length })}
          </button>
          {showArchived && (
            <ul className="supplier-list">
              {archived.map((s) => (
                <li key={s.id} className="supplier-row">
                  <span className="grow muted">{s.name}</span>
                  <button type="button" onClick={() => void restore(s)}>
                    {t('pu.supplier.restore', { name: s.name })}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}

      {statement && (
        <ModalDialog title={t('pu.statement.title', { name: statement.supplier.name })} className="supplier-statement" onClose={() => setStatement(null)} testId="supplier-statement">
          {statement.lines === null ? (
            <p className="muted">{t('pu.statement.loading')}</p>
          ) : statement.lines.length === 0 ? (
            <p className="muted">{t('pu.statement.empty')}</p>
          ) : (
            <div className="table-scroll">
              <table className="purchases-table">
                <thead>
                  <tr>
                    <th>{t('pu.col.date')}</th>
                    <th>{t('pu.statement.operation')}</th>
                    <th>{t('pu.statement.label')}</th>
                    <th className="right">{t('pu.statement.charged')}</th>
                    <th className="right">{t('pu.statement.paid')}</th>
                    <th className="right">{t('pu.statement.balance')}</th>
                    <th />
                  </tr>
                </thead>
                <tbody>
                  {statement.lines.map((l, i) => (
                    <tr key={i} data-kind={l.kind}>
                      <td>{formatBusinessDate(l.date, language)}</td>
                      <td>{t(`pu.statement.kind.${l.kind}`)}</td>
                      <td>{l.label}</td>
                      <td className="right">{l.charged ? formats.amount(l.charged) : ''}</td>
                      <td className="right">{l.paid ? formats.amount(l.paid) : ''}</td>
                      <td className="right" data-col="balance">
                        {formats.amount(l.balance)}
                      </td>
                      <td>
                        {l.kind === 'payment' && (
                          <button type="button" onClick={() => printPayment(statement.payments.find((p) => p.id === l.id))}>
                            {t('pu.print.payment')}
                          </button>
                        )}
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
          <div className="dialog-buttons">
            <button type="button" onClick={() => setStatement(null)}>
              {t('pu.close')}
            </button>
          </div>
        </ModalDialog>
      )}

      {form && (
        <ModalDialog title={t(form.isNew ? 'pu.supplier.new' : 'pu.supplier.edit')} className="supplier-form" onClose={() => setForm(null)}>
          <label>
            {t('pu.supplier.name')}
            <input value={form.contact.name} onChange={(e) => setForm({ ...form, contact: { ...form.contact, name: e.target.value } })} />
          </label>
          <label>
            {t('ct.phone')}
            <input value={form.contact.phone} onChange={(e) => setForm({ ...form, contact: { ...form.contact, phone: e.target.value } })} />
          </label>
          <label>
            {t('ct.email')}
            <input value={form.contact.email} onChange={(e) => setForm({ ...form, contact: { ...form.contact, email: e.target.value } })} />
          </label>
          <label>
            {t('ct.address')}
            <input value={form.contact.address} onChange={(e) => setForm({ ...form, contact: { ...form.contact, address: e.target.value } })} />
          </label>
          {form.isNew && (
            <label>
              {t('pu.supplier.opening')}
              <input inputMode="decimal" value={form.opening} onChange={(e) => setForm({ ...form, opening: e.target.value })} />
            </label>
          )}
          <div className="dialog-buttons">
            <button type="button" onClick={() => setForm(null)}>
              {t('pu.cancel')}
            </button>
            <button type="button" className="primary" disabled={busy} onClick={() => void save()}>
              {t('pu.save')}
            </button>
          </div>
        </ModalDialog>
      )}

      {paying && (
        <ModalDialog title={t('pu.supplier.payTitle', { name: paying.supplier.name })} className="supplier-pay" onClose={() => setPaying(null)}>
          <label>
            {t('pu.pay.amount')}
            <input inputMode="decimal" value={paying.amount} onChange={(e) => setPaying({ ...paying, amount: e.target.value })} />
          </label>
          <label>
            {t('pu.payment.method')}
            <select value={paying.method} onChange={(e) => setPaying({ ...paying, method: e.target.value })}>
              {paying.dayOpen && <option value="cash">{t('pu.method.cash')}</option>}
              <option value="transfer">{t('pu.method.transfer')}</option>
              <option value="cheque">{t('pu.method.cheque')}</option>
            </select>
          </label>
          <p className="muted small">{t(paying.method === 'cash' ? 'pu.pay.cashHint' : 'pu.pay.otherHint')}</p>
          <label>
            {t('pu.pay.reference')}
            <input value={paying.reference} placeholder={t('pu.pay.referenceHint')} onChange={(e) => setPaying({ ...paying, reference: e.target.value })} />
          </label>
          <div className="dialog-buttons">
            <button type="button" onClick={() => setPaying(null)}>
              {t('pu.cancel')}
            </button>
            <button type="button" className="primary" disabled={busy} onClick={() => void pay()}>
              {t('pu.supplier.pay')}
            </button>
          </div>
        </ModalDialog>
      )}
    </section>
  );
}
