// "Proformas et commandes" (/m/plus/devis): the quotes and customer orders
// saved from a cart, the ones still going apart from the closed ones. A
// document moves along its flow, is cancelled, shared with the customer, or
// taken back into an empty cart to become a sale.
import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { ModalDialog } from '../../components/ModalDialog';
import { callCore } from '../../data/commands';
import { logEntry } from '../../data/log';
import { openLink } from '../../data/open_link';
import { formatBusinessDate, instantDay } from '../../i18n/formats';
import { useT } from '../../i18n/LanguageProvider';
import { documentLines, nextStatus, type SalesDocumentRecord } from '../../till/journal/document_rules';
import type { CartLine } from '../../till/pricing';
import { whatsappLink } from '../contacts/contact_phone_rules';
import { useShopName } from '../kit/shop';
import { LoadFailed, PhonePage, useLoaded } from '../kit/ui';
import { useMoney } from '../OutboxList';
import { documentRef, documentShareText, splitDocuments } from './sell_documents';
import { emptyCart, readCarts, saveCarts } from './sell_rules';

export default function DocumentsPage() {
  const { t, language } = useT();
  const money = useMoney();
  const navigate = useNavigate();
  const shop = useShopName();
  const docs = useLoaded(async () => (await callCore<SalesDocumentRecord[]>('sales_documents_list')) ?? [], [], 'the proformas and orders');
  const [list, setList] = useState<SalesDocumentRecord[] | undefined>();
  const all = list ?? docs.data;
  const [openId, setOpenId] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | undefined>();
  const kindText = (kind: string) => t(kind === 'order' ? 'psell.save.order' : 'psell.save.proforma');
  const statusText = (status: string) => t(`journal.docs.status.${status}`);
  const day = (iso: string) => formatBusinessDate(instantDay(iso), language);

  if (docs.failed) return <PhonePage title={t('psell.docs.title')} parent="/m/plus"><LoadFailed onRetry={docs.reload} /></PhonePage>;
  const parts = splitDocuments(all ?? []);
  const open = (all ?? []).find((d) => d.id === openId);

  const put = (doc: SalesDocumentRecord) => setList((all ?? []).map((d) => (d.id === doc.id ? doc : d)));
  const setStatus = async (doc: SalesDocumentRecord, status: string) => {
    try {
      const saved = await callCore<SalesDocumentRecord>('sales_document_update_status', { id: doc.id, status });
      put(saved ?? { ...doc, status });
      setProblem(undefined);
    } catch (error) {
      logEntry('warn', '[phone] a document status did not change', { error: String(error) });
      setProblem(t('psell.docs.failed'));
    }
  };
  const resume = (doc: SalesDocumentRecord) => {
    const carts = readCarts();
    if (carts.current.items.length > 0) {
      setProblem(t('psell.docs.cartBusy'));
      return;
    }
    const items = Array.isArray(doc.items) ? (doc.items as CartLine[]) : [];
    const percent = doc.discountType !== 'fixed';
    saveCarts({
      ...carts,
      current: {
        ...emptyCart(),
        items,
        customer: doc.customerId ? { id: doc.customerId, name: doc.customerName ?? '' } : null,
        discount: { type: percent ? 'percent' : 'fixed', value: doc.discount ?? 0 },
        sourceDocument: { id: doc.id, kind: doc.kind },
      },
    });
    navigate('/m/vendre');
  };
  const share = async (doc: SalesDocumentRecord) => {
    const contacts = doc.customerId ? await callCore<{ id: string; phone?: string }[]>('get_contacts').catch(() => []) : [];
    const contact = (Array.isArray(contacts) ? contacts : []).find((c) => c.id === doc.customerId);
    const text = documentShareText(doc, shop, {
      kind: kindText(doc.kind),
      subtotal: t('psell.docs.subtotal'),
      discount: t('psell.docs.discount'),
      total: t('psell.docs.total'),
      validUntil: (date) => t('psell.docs.validUntil', { date: day(date) }),
      money,
    });
    await openLink(whatsappLink(contact?.phone ?? '', text)).catch((error: unknown) => logEntry('warn', '[phone] sharing a document failed', { error: String(error) }));
  };

  const row = (d: SalesDocumentRecord) => (
    <li key={d.id}>
      <button type="button" className="ghost name" data-document-id={d.id} onClick={() => (setOpenId(d.id), setProblem(undefined))}>
        {kindText(d.kind)} · {d.customerName || t('psell.docs.walkIn')}
        <small className="muted">
          {day(d.createdAt)} · {t('psell.docs.lines', { n: documentLines(d.items).length })} · {statusText(d.status)}
        </small>
      </button>
      <strong>{money(d.total)}</strong>
    </li>
  );

  return (
    <PhonePage title={t('psell.docs.title')} parent="/m/plus" testId="documents-page">
      {all === undefined ? null : all.length === 0 ? (
        <div className="ps-empty">
          <p>{t('psell.docs.empty')}</p>
          <p className="muted">{t('psell.docs.emptyText')}</p>
        </div>
      ) : (
        <>
          <h2>{t('psell.docs.open')}</h2>
          <ul className="phone-lines" data-testid="documents-open">
            {parts.open.map(row)}
          </ul>
          {parts.closed.length > 0 && (
            <>
              <h2>{t('psell.docs.closed')}</h2>
              <ul className="phone-lines" data-testid="documents-closed">
                {parts.closed.map(row)}
              </ul>
            </>
          )}
        </>
      )}
      {open && (
        <ModalDialog title={`${kindText(open.kind)} #${documentRef(open.id)}`} className="phone-sheet" onClose={() => setOpenId(null)} testId="document-sheet">
          <dl className="phone-totals">
            <dt>{t('psell.docs.customer')}</dt>
            <dd>{open.customerName || t('psell.docs.walkIn')}</dd>
            <dt>{t('psell.docs.status')}</dt>
            <dd>{statusText(open.status)}</dd>
            <dt>{t('psell.docs.date')}</dt>
            <dd>{day(open.createdAt)}</dd>
            {open.validUntil && (
              <>
                <dt>{t('psell.docs.validity')}</dt>
                <dd>{day(open.validUntil)}</dd>
              </>
            )}
          </dl>
          {open.convertedSaleId && <p>{t('psell.docs.sold', { ref: open.convertedSaleId.slice(-6) })}</p>}
          {open.note && <p className="muted">{open.note}</p>}
          <ul className="phone-lines">
            {documentLines(open.items).map((l, i) => (
              <li key={i}>
                <span className="name">
                  {l.quantity} × {l.name}
                </span>
                <strong>{money(l.quantity * l.price)}</strong>
              </li>
            ))}
          </ul>
          <dl className="phone-totals">
            {open.subtotal - open.total > 0.004 && (
              <>
                <dt>{t('psell.docs.discount')}</dt>
                <dd>{money(open.subtotal - open.total)}</dd>
              </>
            )}
            <dt>{t('psell.docs.total')}</dt>
            <dd>{money(open.total)}</dd>
          </dl>
          {problem && (
            <p className="error" role="alert">
              {problem}
            </p>
          )}
          <div className="phone-cart-entries">
            {(() => {
              const next = nextStatus(open.kind, open.status);
              return next && <button type="button" onClick={() => void setStatus(open, next)}>{t('psell.docs.mark', { status: statusText(next) })}</button>;
            })()}
            {!['cancelled', 'converted', 'fulfilled', 'expired'].includes(open.status) && (
              <>
                <button type="button" className="primary" onClick={() => resume(open)}>
                  {t('psell.docs.resume')}
                </button>
                <button type="button" className="ghost" onClick={() => void setStatus(open, 'cancelled')}>
                  {t('psell.docs.cancel')}
                </button>
              </>
            )}
            <button type="button" onClick={() => void share(open)}>
              {t('psell.docs.share')}
            </button>
          </div>
        </ModalDialog>
      )}
    </PhonePage>
  );
}
