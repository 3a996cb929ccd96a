// "Proformas et commandes clients": the current cart saved as a proforma or
// an order, and the saved documents moved on, printed, cancelled or taken
// back into the cart to be sold.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { randomUuid } from '../../data/new_id';
import { callCore } from '../../data/commands';
import { readSettingsDoc } from '../../data/runtime';
import { failureMessage } from '../../data/refusal';
import { NOTE_CHARS } from '../../data/text_bounds';
import { formatDateTime } from '../../i18n/formats';
import { useT } from '../../i18n/LanguageProvider';
import { documentContext, printDocument, readPrintSettings, readShopIdentity, salesDocumentHtml } from '../../receipts';
import { TillDialog, useMoney } from '../TillDialog';
import {
  documentLines,
  isClosedDocument,
  nextStatus,
  salesDocumentDraft,
  type CartForDocument,
  type SalesDocumentKind,
  type SalesDocumentRecord,
} from './document_rules';

export function SalesDocumentsDialog({
  cart,
  user,
  onResume,
  onClose,
}: {
  cart: CartForDocument;
  user: { id: string; name: string };
  /** Puts the document's lines, discount and customer (the contact as it stands now, when found) into the active cart. */
  onResume(doc: SalesDocumentRecord, customer: { id: string; name: string; [field: string]: unknown } | null): void;
  onClose(): void;
}) {
  const { t, language } = useT();
  const { money, currency } = useMoney();
  const [tab, setTab] = useState<'cart' | 'list'>('cart');
  const [kind, setKind] = useState<SalesDocumentKind>('proforma');
  const [validUntil, setValidUntil] = useState('');
  const [note, setNote] = useState('');
  const [message, setMessage] = useState<{ text: string; detail?: string; error: boolean } | null>(null);
  const [docs, setDocs] = useState<SalesDocumentRecord[]>([]);
  const [showClosed, setShowClosed] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);

  const load = useCallback(() => {
    callCore<SalesDocumentRecord[]>('sales_documents_list').then(
      (list) => setDocs(Array.isArray(list) ? list : []),
      (failure) => setMessage({ text: failureMessage(failure), error: true }),
    );
  }, []);
  useEffect(load, [load]);

  const open = useMemo(() => docs.filter((d) => !isClosedDocument(d.status)), [docs]);
  const closed = useMemo(() => docs.filter((d) => isClosedDocument(d.status)), [docs]);
  const put = (d: SalesDocumentRecord) => setDocs((list) => [d, ...list.filter((x) => x.id !== d.id)]);

  const documentId = useRef<string | null>(null);
  const save = async () => {
    if (busy) return;
    const draft = salesDocumentDraft(kind, cart, validUntil, note, user);
    if (!draft.ok) {
      setMessage(
        draft.error === 'journal.docs.needsCustomer'
          ? { text: t('journal.docs.needsCustomer'), detail: t('journal.docs.needsCustomerHint'), error: true }
          : { text: t(draft.error), error: true },
      );
      return;
    }
    setBusy('save');
    setMessage(null);
    try {
      // The new document's id is kept until it is saved: sent again after a
      // lost reply it is that document, not a twin order sold twice.
      documentId.current ??= `${kind === 'order' ? 'ord' : 'pro'}-${randomUuid()}`;
      const saved = await callCore<SalesDocumentRecord>('sales_document_save', { document: { ...draft.document, id: documentId.current } });
      documentId.current = null;
      put(saved);
      setMessage({
        text: `${t(kind === 'proforma' ? 'journal.docs.savedProforma' : 'journal.docs.savedOrder')} · ${saved.id.slice(-6)}`,
        detail: t('journal.docs.keptCart'),
        error: false,
      });
      setNote('');
    } catch (failure) {
      setMessage({ text: failureMessage(failure), error: true });
    } finally {
      setBusy(null);
    }
  };

  const move = async (d: SalesDocumentRecord, status: string) => {
    if (busy) return;
    setBusy(d.id);
    setMessage(null);
    try {
      put(await callCore<SalesDocumentRecord>('sales_document_update_status', { id: d.id, status }));
    } catch (failure) {
      setMessage({ text: t('journal.docs.statusFailed'), detail: failureMessage(failure), error: true });
    } finally {
      setBusy(null);
    }
  };

  const print = (d: SalesDocumentRecord) => {
    const printKind = d.kind === 'order' ? 'salesOrder' : 'quote';
    const ctx = documentContext(readPrintSettings(readSettingsDoc()), printKind, readShopIdentity(), language, currency);
    printDocument(
      salesDocumentHtml(
        { id: d.id, kind: printKind, customerName: d.customerName, lines: documentLines(d.items), total: d.total, validUntil: d.validUntil, note: d.note },
        ctx,
        t('journal.docs.walkIn'),
      ),
    );
  };

  const resume = async (d: SalesDocumentRecord) => {
    if (!d.customerId) return onResume(d, null);
    const contacts = await callCore<{ id: string; name: string }[]>('get_contacts').catch(() => []);
    const found = Array.isArray(contacts) ? contacts.find((c) => c.id === d.customerId) : undefined;
    onResume(d, found ?? { id: d.customerId, name: d.customerName ?? '' });
  };

  const statusText = (s: string) => t(`journal.docs.status.${s}`);
  const shown = showClosed ? closed : open;

  return (
    <TillDialog title={t('journal.docs.title')} onClose={onClose} testId="documents-dialog" wide>
      <div role="tablist" className="dialog-buttons">
        <button type="button" role="tab" aria-selected={tab === 'cart'} className={tab === 'cart' ? 'primary' : ''} onClick={() => setTab('cart')}>
          {t('journal.docs.cartTab')}
        </button>
        <button type="button" role="tab" aria-selected={tab === 'list'} className={tab === 'list' ? 'primary' : ''} onClick={() => setTab('list')}>
          {t('journal.docs.listTab', { count: docs.length })}
        </button>
      </div>
      {tab === 'cart' ? (
        <div data-testid="documents-cart">
          <p>
            {t('journal.docs.lines', { count: cart.lines.length })} · {money(cart.total)} · {cart.customer?.name ?? t('journal.docs.walkIn')}
          </p>
          <div role="radiogroup" className="dialog-buttons">
            {(['proforma', 'order'] as const).map((k) => (
              <button key={k} type="button" role="radio" aria-checked={kind === k} className={kind === k ? 'primary' : ''} onClick={() => setKind(k)}>
                {t(`journal.docs.${k}`)}
              </button>
            ))}
          </div>
          <label>
            {t('journal.docs.validUntil')}
            <input type="date" value={validUntil} onChange={(e) => setValidUntil(e.target.value)} />
          </label>
          <label>
            {t('journal.docs.note')}
            <textarea value={note} maxLength={NOTE_CHARS} onChange={(e) => setNote(e.target.value)} />
          </label>
          <div className="dialog-buttons">
            <button type="button" className="primary" disabled={busy !== null} onClick={() => void save()}>
              {t('journal.docs.save')}
            </button>
          </div>
        </div>
      ) : (
        <div data-testid="documents-list">
          <div className="dialog-buttons">
            <button type="button" aria-pressed={!showClosed} onClick={() => setShowClosed(false)}>
              {t('journal.docs.open', { count: open.length })}
            </button>
            <button type="button" aria-pressed={showClosed} onClick={() => setShowClosed(true)}>
              {t('journal.docs.closed', { count: closed.length })}
            </button>
          </div>
          {shown.length === 0 && <p className="muted">{t('journal.docs.empty')}</p>}
          <ul className="journal-list">
            {shown.map((d) => {
              const next = nextStatus(d.kind, d.status);
              const closedDoc = isClosedDocument(d.status);
              return (
                <li key={d.id} data-testid="sales-document">
                  <strong>{t(d.kind === 'order' ? 'journal.docs.order' : 'journal.docs.proforma')}</strong> #{d.id.slice(-6)} ·{' '}
                  {d.customerName && d.customerName.trim() !== '' ? d.customerName : t('journal.docs.walkIn')} ·{' '}
                  {d.updatedAt ? formatDateTime(new Date(d.updatedAt), language) : ''} · {t('journal.docs.lines', { count: documentLines(d.items).length })} ·{' '}
                  {money(d.total)} · <span data-testid="document-status">{statusText(d.status)}</span>
                  {d.status === 'converted' && d.convertedSaleId && <span> · {t('journal.docs.converted', { ticket: d.convertedSaleId.slice(-6) })}</span>}
                  <div className="dialog-buttons">
                    {next && (
                      <button type="button" disabled={busy !== null} onClick={() => void move(d, next)}>
                        {t('journal.docs.moveTo', { status: statusText(next) })}
                      </button>
                    )}
                    {!closedDoc && (
                      <button type="button" disabled={busy !== null} onClick={() => void resume(d)}>
                        {t('journal.docs.resume')}
                      </button>
                    )}
                    <button type="button" onClick={() => print(d)}>
                      {t('journal.docs.print')}
                    </button>
                    {!closedDoc && (
                      <button type="button" disabled={busy !== null} onClick={() => void move(d, 'cancelled')}>
                        {t('journal.docs.cancel')}
                      </button>
                    )}
                  </div>
                </li>
              );
            })}
          </ul>
        </div>
      )}
      {message && (
        <p className={message.error ? 'destructive' : ''} role={message.error ? 'alert' : 'status'} data-testid="documents-message">
          <strong>{message.text}</strong>
          {message.detail ? ` ${message.detail}` : ''}
        </p>
      )}
    </TillDialog>
  );
}
