// Money with a contact: a customer paying what they owe into this phone's
// drawer (sent on to a linked PC as the customer's payment), and paying a
// supplier in cash from the drawer, by cheque or by transfer.
import { useState } from 'react';
import { ModalDialog } from '../../components/ModalDialog';
import type { Contact } from '../../contacts/contact_rules';
import { creditPaymentOfOpening, supplierPaymentOfOpening } from '../../contacts/contact_writes';
import { logEntry } from '../../data/log';
import { useT } from '../../i18n/LanguageProvider';
import { amountWithin, readAmount } from '../../purchases/purchase_rules';
import { useMoney } from '../../shell/money';
import { useToast } from '../../shell/Toasts';
import { useUserStore } from '../../signin/UserStoreProvider';
import { localDay } from '../../stock/stock_rules';
import { queueForPc } from '../sync';
import { useLinked } from '../kit/linked';
import { preparedTill, useTillPrep } from '../kit/TillPrep';
import { Amount, Field, Row } from '../kit/ui';
import { collectAmount, leftAfter, owedOf } from './contact_phone_rules';

export function CollectSheet({ contact, onClose, onDone }: { contact: Contact; onClose: () => void; onDone: () => void }) {
  const { t } = useT();
  const { money } = useMoney();
  const toast = useToast();
  const store = useUserStore();
  const linked = useLinked();
  const { prepare, dialogs } = useTillPrep();
  const debt = owedOf(contact);
  const [text, setText] = useState('');
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  // One payment per opening of the sheet, whatever is typed between tries.
  const [collectOnce] = useState(() => creditPaymentOfOpening());
  const read = collectAmount(text, debt);
  const typed = readAmount(text.replace(/\s/g, ''));

  const save = async () => {
    if (!read.ok) {
      if (read.tooMuch) setProblem(t('pcon.collect.tooMuch', { amount: money(debt) }));
      return;
    }
    setBusy(true);
    try {
      const ctx = await preparedTill(prepare, setProblem, t('pcon.collect.failed'));
      if (!ctx) return;
      const person = store.currentUser;
      const out = await collectOnce({
        contactId: contact.id,
        amount: read.amount,
        userId: person?.id ?? '',
        userName: person?.name ?? '',
        registerId: ctx.registerId,
        businessDate: ctx.businessDate,
      });
      // The core books at most the debt: the cent of slack is not a new debt of the shop.
      const movementId = out?.movement?.id;
      const booked = typeof out?.movement?.amount === 'number' ? out.movement.amount : read.amount;
      if (linked && movementId) queueForPc({ kind: 'payment', movementId, contactId: contact.id, contactName: contact.name, amount: booked });
      toast({ title: t('pcon.collect.done', { amount: money(booked) }) });
      onDone();
      onClose();
    } catch (error) {
      logEntry('warn', '[phone] collecting a payment failed', { error: String(error) });
      setProblem(t('pcon.collect.failed'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalDialog title={t('pcon.collect.title', { name: contact.name })} className="phone-sheet" onClose={onClose} testId="collect-sheet">
      <div className="ps-sheet-form">
        <Row label={t('pcon.collect.debt')}>
          <Amount value={debt} />
        </Row>
        <Field label={t('pcon.collect.received')} error={problem}>
          <input inputMode="decimal" value={text} onChange={(e) => { setText(e.target.value); setProblem(undefined); }} />
        </Field>
        <button type="button" onClick={() => { setText(String(debt)); setProblem(undefined); }}>
          {t('pcon.collect.all')}
        </button>
        {Number.isFinite(typed) && typed > 0 && <p className="muted">{t('pcon.collect.left', { amount: money(leftAfter(debt, typed)) })}</p>}
        <div className="dialog-buttons">
          <button type="button" onClick={onClose}>
            {t('ps.cancel')}
          </button>
          <button type="button" className="primary" disabled={busy || !(Number.isFinite(typed) && typed > 0)} onClick={() => void save()}>
            {t('pcon.collect.ok')}
          </button>
        </div>
      </div>
      {dialogs}
    </ModalDialog>
  );
}

type Method = 'cash' | 'cheque' | 'transfer';

export function PaySupplierSheet({ contact, onClose, onDone }: { contact: Contact; onClose: () => void; onDone: () => void }) {
  const { t } = useT();
  const { money } = useMoney();
  const toast = useToast();
  const store = useUserStore();
  const { prepare, dialogs } = useTillPrep();
  const owed = owedOf(contact);
  const [text, setText] = useState(String(Math.round(owed * 100) / 100));
  const [method, setMethod] = useState<Method>('cash');
  const [reference, setReference] = useState('');
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  // One payment per opening of the sheet, whatever is edited between tries.
  const [payOnce] = useState(() => supplierPaymentOfOpening());

  const save = async () => {
    const amount = readAmount(text.replace(/\s/g, ''));
    if (!amountWithin(amount, owed)) {
      setProblem(t('pcon.pay.tooMuch', { amount: money(owed) }));
      return;
    }
    setBusy(true);
    try {
      const ctx = method === 'cash' ? await preparedTill(prepare, setProblem, t('pcon.pay.failed')) : undefined;
      if (method === 'cash' && !ctx) return;
      const person = store.currentUser;
      const { payment } = await payOnce({
        purchaseId: null,
        supplierId: contact.id,
        amount,
        method,
        note: reference.trim() || null,
        userId: person?.id ?? '',
        userName: person?.name ?? '',
        registerId: ctx?.registerId ?? null,
        businessDate: ctx?.businessDate ?? localDay(new Date()),
      });
      toast({ title: t('pcon.pay.done', { amount: money(payment.amount), name: contact.name }) });
      onDone();
      onClose();
    } catch (error) {
      logEntry('warn', '[phone] paying a supplier failed', { error: String(error) });
      setProblem(t('pcon.pay.failed'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalDialog title={t('pcon.pay.title', { name: contact.name })} className="phone-sheet" onClose={onClose} testId="pay-supplier-sheet">
      <div className="ps-sheet-form">
        <Field label={t('pcon.pay.amount')} error={problem}>
          <input inputMode="decimal" value={text} onChange={(e) => { setText(e.target.value); setProblem(undefined); }} />
        </Field>
        <div className="phone-chips" role="radiogroup" aria-label={t('pcon.pay.method')}>
          {(['cash', 'cheque', 'transfer'] as const).map((m) => (
            <button key={m} type="button" role="radio" aria-checked={method === m} onClick={() => setMethod(m)}>
              {t(`pu.method.${m}`)}
            </button>
          ))}
        </div>
        {method === 'cash' ? (
          <p className="muted">{t('pcon.pay.cashHint')}</p>
        ) : (
          <Field label={t('pcon.pay.reference')}>
            <input value={reference} onChange={(e) => setReference(e.target.value)} />
          </Field>
        )}
        <div className="dialog-buttons">
          <button type="button" onClick={onClose}>
            {t('ps.cancel')}
          </button>
          <button type="button" className="primary" disabled={busy} onClick={() => void save()}>
            {t('pcon.pay.ok')}
          </button>
        </div>
      </div>
      {dialogs}
    </ModalDialog>
  );
}
