// "Vente enregistrée": what the sale came to, its ticket, the change or the
// account it went on, and the receipt's actions.
import { ModalDialog } from '../../components/ModalDialog';
import { useT } from '../../i18n/LanguageProvider';
import { useStoreProfile } from '../../shell/StoreProfileProvider';
import { printAfterSale } from '../../till/print_after_sale';
import { useMoney } from '../OutboxList';
import type { SaleDone } from './use_phone_checkout';

export function SaleDoneSheet({ done, tell, onClose }: { done: SaleDone; tell: (text: string, bad?: boolean) => void; onClose: () => void }) {
  const { t, language } = useT();
  const money = useMoney();
  const { profile } = useStoreProfile();
  return (
    <ModalDialog title={t('phone.done.title')} className="phone-sheet" onClose={onClose} testId="sale-done">
      <p className="phone-done-total">{money(done.sale.total)}</p>
      <p data-testid="sale-ticket">{t('phone.done.ticket', { ref: done.sale.id.slice(-6) })}</p>
      {done.change > 0 && <p>{t('phone.done.change', { amount: money(done.change) })}</p>}
      {done.customer && <p>{t('phone.done.onAccount', { name: done.customer })}</p>}
      {done.deposit > 0 && (
        <p>
          {t('phone.done.deposit', { amount: money(done.deposit) })} · {t('phone.done.rest', { amount: money(done.sale.total - done.deposit) })}
        </p>
      )}
      {done.depositFailed && <p className="error">{t('psell.depositFailed')}</p>}
      {done.unsaved && <p className="error">{t('phone.done.unsaved')}</p>}
      <div className="dialog-buttons">
        <button
          type="button"
          onClick={async () => {
            const outcome = await printAfterSale(done.sale, 'print', language, profile.defaults.currency, {}, t('phone.done.noPrinter'));
            if (outcome.notice) tell(outcome.notice.title, true);
          }}
        >
          {t('phone.done.print')}
        </button>
        <button type="button" className="primary" onClick={onClose}>
          {t('phone.done.next')}
        </button>
      </div>
    </ModalDialog>
  );
}
