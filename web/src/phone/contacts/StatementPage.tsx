// "Relevé de compte": a customer's operations with the balance after each,
// the opening and current balance, how old the debt is, and the statement
// sent by WhatsApp.
import { useParams } from 'react-router-dom';
import { callCore } from '../../data/commands';
import { openLink } from '../../data/open_link';
import { useT } from '../../i18n/LanguageProvider';
import { useMoney } from '../../shell/money';
import { dayText } from '../kit/dates';
import { useShopName } from '../kit/shop';
import { Amount, LoadFailed, PhonePage, Row, useLoaded } from '../kit/ui';
import { whatsappLink } from './contact_phone_rules';

interface Entry {
  id: string;
  timestamp: string;
  kind: string;
  label: string;
  debit: number;
  credit: number;
  balance: number;
}

interface Statement {
  customer: { name: string; phone: string };
  openingBalance: number;
  closingBalance: number;
  entries: Entry[];
  agingCurrent: number;
  aging130: number;
  aging3160: number;
  aging6190: number;
  agingOver90: number;
}

const AGES = ['agingCurrent', 'aging130', 'aging3160', 'aging6190', 'agingOver90'] as const;

export default function StatementPage() {
  const { id = '' } = useParams();
  const { t, language } = useT();
  const { money } = useMoney();
  const shop = useShopName();
  const st = useLoaded(() => callCore<Statement>('customer_statement_get', { customerId: id }), [id], 'the statement');
  const s = st.data;
  const kindText = (e: Entry) => (['sale', 'refund', 'payment', 'deposit', 'payout'].includes(e.kind) ? t(`pcon.st.${e.kind}`) : e.label);
  const send = () => {
    if (!s) return;
    const lines = [
      t('pcon.st.title', { name: s.customer.name, shop }),
      ...s.entries.map((e) => `${dayText(e.timestamp, language)} · ${kindText(e)} · ${money(e.debit > 0 ? e.debit : -e.credit)}`),
      t('pcon.st.balance', { amount: money(s.closingBalance) }),
    ];
    void openLink(whatsappLink(s.customer.phone ?? '', lines.join('\n')));
  };
  return (
    <PhonePage title={t('pcon.st.heading')} parent={`/m/plus/clients/${encodeURIComponent(id)}`} testId="statement-page">
      {st.failed && <LoadFailed onRetry={st.reload} />}
      {s && (
        <>
          <p className="muted">{s.customer.name}</p>
          <Row label={t('pcon.st.opening')}>
            <Amount value={s.openingBalance} />
          </Row>
          {s.entries.length === 0 ? (
            <p className="ps-empty">{t('pcon.st.none')}</p>
          ) : (
            <ul className="ps-list">
              {s.entries.map((e) => (
                <li key={e.id} className="phone-card">
                  <Row label={`${dayText(e.timestamp, language)} · ${kindText(e)}`}>
                    <Amount value={e.debit > 0 ? e.debit : -e.credit} signed />
                  </Row>
                  <small className="muted">
                    {t('pcon.st.after')} <Amount value={e.balance} />
                  </small>
                </li>
              ))}
            </ul>
          )}
          <Row label={t('pcon.st.current')}>
            <Amount value={s.closingBalance} />
          </Row>
          <h2>{t('pcon.st.ages')}</h2>
          {AGES.map((k) => (
            <Row key={k} label={t(`pcon.st.${k}`)}>
              <Amount value={s[k] ?? 0} />
            </Row>
          ))}
          <button type="button" onClick={send}>
            {t('pcon.st.send')}
          </button>
        </>
      )}
    </PhonePage>
  );
}
