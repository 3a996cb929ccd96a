// One sale in a list: its short reference, time, payment method, customer
// and refund mark, and its total.
import type { Sale } from '../../data/sales_types';
import { useT } from '../../i18n/LanguageProvider';
import { timeText } from '../kit/dates';
import { Amount, Whole } from '../kit/ui';
import { refundMark, saleRef } from './money_rules';

export const METHOD_KEYS: Record<string, string> = { cash: 'pm.method.cash', card: 'pm.method.card', credit: 'pm.method.credit', bank: 'pm.method.bank' };

export function SaleRow({ sale, customer, hide, onOpen }: { sale: Sale; customer?: string; hide: boolean; onOpen: () => void }) {
  const { t, language } = useT();
  const mark = refundMark(sale);
  const method = METHOD_KEYS[sale.paymentMethod] ? t(METHOD_KEYS[sale.paymentMethod]) : sale.paymentMethod;
  return (
    <li>
      <button type="button" onClick={onOpen} data-testid="sale-row">
        <strong>
          <Whole>{saleRef(sale.id)}</Whole> · {timeText(sale.timestamp, language)}
        </strong>
        <span className="ps-side">
          <Amount value={sale.total} hide={hide} />
        </span>
        <small>
          {method}
          {customer ? ` · ${customer}` : ''}
          {mark && ` · ${t(mark === 'refunded' ? 'pm.sale.refunded' : 'pm.sale.partly')}`}
        </small>
      </button>
    </li>
  );
}
