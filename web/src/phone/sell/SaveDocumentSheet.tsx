// Saving the cart as a proforma or a customer order ("Enregistrer le
// panier"); the list of those documents is DocumentsPage.
import { useRef, useState } from 'react';
import { randomUuid } from '../../data/new_id';
import { ModalDialog } from '../../components/ModalDialog';
import { callCore } from '../../data/commands';
import { useT } from '../../i18n/LanguageProvider';
import { salesDocumentDraft, type SalesDocumentRecord } from '../../till/journal/document_rules';
import { cartTotals } from '../../till/pricing';
import type { PhoneCart } from './sell_rules';

export function SaveDocumentSheet({
  hasCustomer,
  onSave,
  onClose,
}: {
  hasCustomer: boolean;
  onSave: (kind: 'proforma' | 'order', validUntil: string, note: string, id: string) => Promise<void>;
  onClose: () => void;
}) {
  const { t } = useT();
  const [kind, setKind] = useState<'proforma' | 'order'>('proforma');
  const [validUntil, setValidUntil] = useState('');
  const [note, setNote] = useState('');
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | undefined>();
  // The document's id, made at the first try and kept while the sheet is
  // open: saved again after a lost reply, it is that document, not a twin.
  const documentId = useRef<string | null>(null);
  const save = async () => {
    if (kind === 'order' && !hasCustomer) {
      setProblem(t('psell.save.needsCustomer'));
      return;
    }
    setBusy(true);
    try {
      documentId.current ??= `${kind === 'order' ? 'ord' : 'pro'}-${randomUuid()}`;
      await onSave(kind, validUntil, note, documentId.current);
    } catch {
      setProblem(t('psell.save.failed'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <ModalDialog title={t('psell.save.title')} className="phone-sheet" onClose={onClose} testId="save-document-sheet">
      <div className="phone-chips" role="radiogroup" aria-label={t('psell.save.document')}>
        {(['proforma', 'order'] as const).map((k) => (
          <button key={k} type="button" role="radio" aria-checked={kind === k} onClick={() => (setKind(k), setProblem(undefined))}>
            {t(`psell.save.${k}`)}
          </button>
        ))}
      </div>
      <label>
        {t('psell.save.validUntil')}
        <input type="date" value={validUntil} onChange={(e) => setValidUntil(e.target.value)} />
      </label>
      <label>
        {t('psell.save.note')}
        <input value={note} maxLength={500} onChange={(e) => setNote(e.target.value)} />
      </label>
      {problem && (
        <p className="error" role="alert">
          {problem}
        </p>
      )}
      <div className="dialog-buttons">
        <button type="button" className="primary" disabled={busy} onClick={() => void save()}>
          {t('journal.docs.save')}
        </button>
      </div>
    </ModalDialog>
  );
}

/** The cart saved as a draft proforma or order, as the till saves its documents. */
export async function saveCartDocument(
  cart: PhoneCart,
  kind: 'proforma' | 'order',
  validUntil: string,
  note: string,
  person: { id: string; name: string },
  id: string,
): Promise<SalesDocumentRecord> {
  const totals = cartTotals(cart.items, cart.discount, cart.customer?.vatRate);
  const draft = salesDocumentDraft(
    kind,
    { lines: cart.items, customer: cart.customer, subtotal: totals.subtotal, discount: cart.discount.value, discountType: cart.discount.type, total: totals.total },
    validUntil,
    note,
    person,
  );
  if (!draft.ok) throw new Error(draft.error);
  const saved = await callCore<SalesDocumentRecord>('sales_document_save', { document: { ...draft.document, id } });
  if (!saved) throw new Error('not saved');
  return saved;
}
