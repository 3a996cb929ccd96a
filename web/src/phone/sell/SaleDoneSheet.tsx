// "Vente enregistrée": what the sale came to, its ticket, the change or the
// account it went on, and the receipt's actions (printed by itself once
// when automatic printing is on and a printer is chosen).
import { useEffect, useMemo, useState } from 'react';
import { ModalDialog } from '../../components/ModalDialog';
import { useT } from '../../i18n/LanguageProvider';
import { useStoreProfile } from '../../shell/StoreProfileProvider';
import { useShopName } from '../kit/shop';
import { useMoney } from '../OutboxList';
import { printsOfOneSheet } from '../settings/printer_rules';
import { autoPrintReceipt, printReceiptOnPhone, receiptPdf, sendReceiptMessage, shareReceiptImage } from './receipt_actions';
import type { SaleDone } from './use_phone_checkout';

export function SaleDoneSheet({ done, onClose }: { done: SaleDone; onClose: () => void }) {
  const { t, language } = useT();
  const money = useMoney();
  const { profile } = useStoreProfile();
  const shop = useShopName();
  const currency = profile.defaults.currency;
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  // The print button's key: a press whose answer was lost and the next press
  // are one print; a press the printer answered makes the next one another.
  const printOnce = useMemo(() => printsOfOneSheet(`receipt:${done.sale.id}`), [done.sale.id]);
  const run = async (action: () => Promise<string | undefined>) => {
    if (busy) return;
    setBusy(true);
    setProblem(undefined);
    try {
      setProblem(await action());
    } finally {
      setBusy(false);
    }
  };
  useEffect(() => {
    void autoPrintReceipt(done.sale, language, currency, t, done.deposit).then(setProblem);
    // Once per recorded sale.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [done.sale.id]);
  return (
    <ModalDialog title={t('phone.done.title')} className="phone-sheet" onClose={onClose} testId="sale-done">
      <p className="phone-done-total">{money(done.sale.total)}</p>
      <p data-testid="sale-ticket">{t('phone.done.ticket', { ref: done.sale.id.slice(-6) })}</p>
      {done.change > 0 && <p>{t('phone.done.change', { amount: money(done.change) })}</p>}
      {done.missing > 0 && (
        <p className="error" role="status" data-testid="sale-missing">
          {t('till.pay.missingStamp', { amount: money(done.missing) })}
        </p>
      )}
      {done.customer && <p>{t('phone.done.onAccount', { name: done.customer })}</p>}
      {done.deposit > 0 && (
        <p>
          {t('phone.done.deposit', { amount: money(done.deposit) })} · {t('phone.done.rest', { amount: money(done.sale.total - done.deposit) })}
        </p>
      )}
      {done.depositFailed && <p className="error">{t('psell.depositFailed')}</p>}
      {done.unsaved && <p className="error">{t('phone.done.unsaved')}</p>}
      {problem && (
        <p className="error" role="alert">
          {problem}
        </p>
      )}
      <div className="phone-chips" data-testid="receipt-actions">
        <button type="button" disabled={busy} onClick={() => void run(() => printReceiptOnPhone(done.sale, language, currency, t, printOnce, done.deposit))}>
          {t('phone.done.print')}
        </button>
        <button type="button" disabled={busy} onClick={() => void run(() => sendReceiptMessage(done.sale, shop, money, t))}>
          {t('phone.done.message')}
        </button>
        <button type="button" disabled={busy} onClick={() => void run(() => shareReceiptImage(done.sale, language, currency, t))}>
          {t('phone.done.image')}
        </button>
        <button type="button" disabled={busy} onClick={() => void run(() => receiptPdf(done.sale, done.customer, language, currency, t))}>
          {t('phone.done.pdf')}
        </button>
      </div>
      <div className="dialog-buttons">
        <button type="button" className="primary" onClick={onClose}>
          {t('phone.done.next')}
        </button>
      </div>
    </ModalDialog>
  );
}
