// A customer's or supplier's card: how to reach them, the balance, what a
// customer may still buy on credit, their sales or purchases, the reminder
// and statement, collecting a debt or paying a supplier, and the deletion.
import { useState } from 'react';
import { useNavigate, useParams } from 'react-router-dom';
import type { Contact } from '../../contacts/contact_rules';
import { callCore } from '../../data/commands';
import { logEntry } from '../../data/log';
import { openLink } from '../../data/open_link';
import type { Sale } from '../../data/sales_types';
import { useT } from '../../i18n/LanguageProvider';
import { owedOf as purchaseOwed, type Purchase } from '../../purchases/purchase_rules';
import { useMoney } from '../../shell/money';
import { useQuestions } from '../../shell/QuestionDialog';
import { useToast } from '../../shell/Toasts';
import { useUserStore } from '../../signin/UserStoreProvider';
import { dayText } from '../kit/dates';
import { useLinked, ON_PC_KEY } from '../kit/linked';
import { useShopName } from '../kit/shop';
import { Amount, LoadFailed, PhonePage, Row, useLoaded } from '../kit/ui';
import { saleRef } from '../money/money_rules';
import { mayDo } from '../routes';
import { creditLeft, isCustomer, owedOf, paidState, telLink, whatsappLink, type ContactKind } from './contact_phone_rules';
import { KIND_PATH } from './contact_phone_rules';
import { loadContacts } from './contacts_data';
import { CollectSheet, PaySupplierSheet } from './MoneySheets';

export default function ContactCard({ kind }: { kind: ContactKind }) {
  const { id = '' } = useParams();
  const { t, language } = useT();
  const { money } = useMoney();
  const navigate = useNavigate();
  const toast = useToast();
  const questions = useQuestions();
  const linked = useLinked();
  const shop = useShopName();
  const [round, setRound] = useState(0);
  const [sheet, setSheet] = useState<'collect' | 'pay' | null>(null);
  const contacts = useLoaded(loadContacts, [round], 'the contacts');
  const c: Contact | undefined = contacts.data?.find((x) => x.id === id);
  const customer = kind === 'customers';
  // A supplier's purchases carry costs: only the purchases right reads them.
  const store = useUserStore();
  const seesPurchases = mayDo('canViewPurchases', store.currentUser, store.isOpenMode);
  const sales = useLoaded(async () => (customer ? ((await callCore<Sale[]>('sales_of_customer', { customerId: id, limit: 20 })) ?? []) : []), [id, round], 'the sales');
  const purchases = useLoaded(async () => (customer || !seesPurchases ? [] : ((await callCore<Purchase[]>('purchases_list')) ?? []).filter((p) => p.supplier_id === id)), [id, round, seesPurchases], 'the purchases');
  const base = KIND_PATH[kind];

  if (!c) {
    return (
      <PhonePage title={t(customer ? 'phone.more.clients' : 'phone.more.suppliers')} parent={base}>
        {contacts.failed ? <LoadFailed onRetry={contacts.reload} /> : contacts.data ? <p className="ps-empty">{t('pcon.gone')}</p> : null}
      </PhonePage>
    );
  }
  const owed = owedOf(c);
  const left = creditLeft(c);
  const changed = () => setRound((n) => n + 1);

  const remove = async () => {
    // A linked phone's contacts are the PC's: a delete made here would reach
    // no PC, and the next copy of the shop would bring the contact back.
    if (linked) {
      toast({ title: t(ON_PC_KEY), variant: 'destructive' });
      return;
    }
    const description = [t('pcon.deleteText'), owed > 0 ? t('pcon.deleteOwes', { amount: money(owed) }) : ''].filter(Boolean).join(' ');
    if (!(await questions.confirm({ title: t('pcat.deleteAsk', { name: c.name }), description, confirmLabel: t('pcon.delete'), destructive: true }))) return;
    try {
      await callCore('delete_contact', { id: c.id });
      navigate(base, { replace: true });
    } catch (e) {
      logEntry('warn', '[phone] deleting a contact failed', { error: String(e) });
      toast({ title: t('pcon.deleteFailed'), variant: 'destructive' });
    }
  };
  const remind = () => void openLink(whatsappLink(c.phone, t('pcon.reminder', { name: c.name, shop, amount: money(owed) })));

  return (
    <PhonePage title={c.name} parent={base} testId="contact-card">
      <div className="phone-card">
        {c.phone && (
          <>
            <Row label={t('pcon.form.phone')}>{c.phone}</Row>
            <div className="ps-actions">
              <button type="button" onClick={() => void openLink(telLink(c.phone))}>
                {t('pcon.call')}
              </button>
              <button type="button" onClick={() => void openLink(whatsappLink(c.phone, ''))}>
                WhatsApp
              </button>
            </div>
          </>
        )}
        {c.email && <Row label={t('pcon.form.email')}>{c.email}</Row>}
        {c.address && <Row label={t('pcon.form.address')}>{c.address}</Row>}
        {c.notes && <Row label={t('pcon.form.note')}>{c.notes}</Row>}
      </div>
      <div className="phone-card" data-testid="contact-balance">
        {owed > 0 ? (
          <Row label={t(customer ? 'pcon.heOwes' : 'pcon.youOweHim')}>
            <Amount value={owed} />
          </Row>
        ) : c.balance > 0.005 ? (
          <Row label={t('pcon.inCredit')}>
            <Amount value={c.balance} />
          </Row>
        ) : (
          <Row label={t('pcon.noDebt')} />
        )}
        {customer && (
          <>
            <Row label={t('pcon.creditLimit')}>{c.creditLimit > 0 ? <Amount value={c.creditLimit} /> : t('pcon.noLimit')}</Row>
            {left !== undefined && (
              <Row label={t('pcon.stillAvailable')}>
                <Amount value={left} />
              </Row>
            )}
            {c.paymentTermsDays > 0 && <Row label={t('pcon.terms')}>{t('pcon.days', { n: c.paymentTermsDays })}</Row>}
          </>
        )}
        {!customer && (
          <>
            <Row label={t('pcon.totalBought')}>
              <Amount value={c.lifetimePurchased ?? 0} />
            </Row>
            <Row label={t('pcon.totalPaid')}>
              <Amount value={c.lifetimePaid ?? 0} />
            </Row>
          </>
        )}
        <div className="ps-actions">
          {customer && owed > 0 && (
            <button type="button" className="primary" onClick={() => setSheet('collect')}>
              {t('pcon.collect')}
            </button>
          )}
          {!customer && owed > 0 && (
            <button type="button" className="primary" onClick={() => (linked ? toast({ title: t(ON_PC_KEY), variant: 'destructive' }) : setSheet('pay'))}>
              {t('pcon.pay')}
            </button>
          )}
          {customer && (
            <button type="button" onClick={() => navigate(`${base}/${encodeURIComponent(c.id)}/releve`)}>
              {t('pcon.statement')}
            </button>
          )}
          {customer && owed > 0 && c.phone && (
            <button type="button" onClick={remind}>
              {t('pcon.remind')}
            </button>
          )}
        </div>
      </div>
      {customer ? (
        <section>
          <h2>{t('pcon.sales')}</h2>
          {sales.failed && <LoadFailed onRetry={sales.reload} />}
          {sales.data && sales.data.length === 0 && <p className="muted">{t('pcon.noSales')}</p>}
          <ul className="ps-list">
            {(sales.data ?? []).map((s) => (
              <li key={s.id}>
                <button type="button" onClick={() => navigate(`/m/ventes?vente=${encodeURIComponent(s.id)}`)}>
                  <strong>{saleRef(s.id)}</strong>
                  <span className="ps-side">
                    <Amount value={s.total} />
                  </span>
                  <small>{dayText(s.timestamp, language)}</small>
                </button>
              </li>
            ))}
          </ul>
        </section>
      ) : !seesPurchases ? null : (
        <section>
          <h2>{t('phone.more.purchases')}</h2>
          {purchases.failed && <LoadFailed onRetry={purchases.reload} />}
          {purchases.data && purchases.data.length === 0 && <p className="muted">{t('pcon.noPurchases')}</p>}
          <ul className="ps-list">
            {(purchases.data ?? []).map((p) => (
              <li key={p.id}>
                <button type="button" onClick={() => navigate(`/m/plus/achats/${encodeURIComponent(p.id)}`)}>
                  <strong>{dayText(p.document_date || p.created_at, language)}</strong>
                  <span className="ps-side">
                    <Amount value={p.total} />
                    <small>{t(`pcon.paid.${paidState(p, purchaseOwed(p))}`)}</small>
                  </span>
                </button>
              </li>
            ))}
          </ul>
          <button type="button" onClick={() => navigate(`/m/plus/achats/nouveau?fournisseur=${encodeURIComponent(c.id)}`)}>
            {t('pcon.newPurchase')}
          </button>
        </section>
      )}
      <div className="ps-actions">
        <button type="button" onClick={() => navigate(`${base}/${encodeURIComponent(c.id)}/modifier`)}>
          {t('pcat.edit')}
        </button>
        <button type="button" className="destructive" onClick={() => void remove()}>
          {t('pcon.delete')}
        </button>
      </div>
      {sheet === 'collect' && isCustomer(c) && <CollectSheet contact={c} onClose={() => setSheet(null)} onDone={changed} />}
      {sheet === 'pay' && <PaySupplierSheet contact={c} onClose={() => setSheet(null)} onDone={changed} />}
    </PhonePage>
  );
}
