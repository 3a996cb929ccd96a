// A sale's items exchanged from the phone: the items brought back, the
// items given in their place, the difference either way, one attempt id for
// every try of the sheet (the till prepared first for a cash sale).
import { useMemo, useState } from 'react';
import { ModalDialog } from '../../components/ModalDialog';
import { callCore } from '../../data/commands';
import { failureMessage, refusalCode } from '../../data/refusal';
import { logEntry } from '../../data/log';
import type { ExchangeReply, Sale } from '../../data/sales_types';
import { useT } from '../../i18n/LanguageProvider';
import { useCatalogue } from '../../products/use_catalogue';
import { useMoney } from '../../shell/money';
import { exchangeSender, exchangeTotals, searchReplacements, stepQuantity, type Replacement } from '../../till/journal/exchange_rules';
import { reasonValid } from '../../till/journal/journal_rules';
import { preparedTill, useTillPrep } from '../kit/TillPrep';
import { Amount, Field, Row } from '../kit/ui';
import { remainingLines } from './money_rules';

export function ExchangeSheet({ sale, onClose, onDone }: { sale: Sale; onClose: () => void; onDone: (r: ExchangeReply) => void }) {
  const { t } = useT();
  const { money } = useMoney();
  const { products } = useCatalogue();
  const { prepare, dialogs } = useTillPrep();
  const left = remainingLines(sale);
  const [returnedIds, setReturnedIds] = useState<string[]>([]);
  const [replacements, setReplacements] = useState<Replacement[]>([]);
  const [query, setQuery] = useState('');
  const [reason, setReason] = useState('');
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  const sender = useMemo(() => exchangeSender((name, args) => callCore<ExchangeReply>(name, args), () => `exchange-${crypto.randomUUID()}`), []);
  const found = useMemo(() => searchReplacements(products, query), [products, query]);
  const totals = exchangeTotals(sale, returnedIds, replacements);

  const send = async () => {
    if (busy) return;
    if (returnedIds.length === 0 || !replacements.some((r) => r.quantity > 0)) return setProblem(t('pm.ex.nothing'));
    if (!reasonValid(reason)) return setProblem(t('journal.exchange.reasonLength'));
    setProblem(undefined);
    setBusy(true);
    try {
      if (sale.paymentMethod === 'cash' && !(await preparedTill(prepare, setProblem, t('pm.docs.failed')))) return;
      onDone(await sender.send({ sale, returnedIds, replacements, reason, creditLimitOverride: false, confirmedNoStock: false }));
    } catch (error) {
      const code = refusalCode(error) ?? '';
      logEntry('warn', '[phone] an exchange failed', { error: failureMessage(error) });
      setProblem(code.startsWith('stock.') ? t('pm.ex.stock') : code === 'credit.limit' ? t('pm.ex.credit') : t('pm.docs.failed'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalDialog title={t('pm.ex.title')} className="phone-sheet" onClose={onClose} testId="exchange-sheet">
      <div className="ps-sheet-form">
        <h3>{t('journal.exchange.returned')}</h3>
        {left.map((i) => (
          <label key={i.id} className="ps-row">
            <span>
              <input
                type="checkbox"
                checked={returnedIds.includes(i.id)}
                onChange={(e) => setReturnedIds((ids) => (e.target.checked ? [...ids, i.id] : ids.filter((x) => x !== i.id)))}
              />{' '}
              {i.name} · {i.quantity} × <Amount value={i.price} />
            </span>
          </label>
        ))}
        <h3>{t('journal.exchange.replacements')}</h3>
        <input type="search" aria-label={t('journal.exchange.search')} placeholder={t('journal.exchange.search')} value={query} onChange={(e) => setQuery(e.target.value)} />
        <ul className="ps-list">
          {found.map((p) => (
            <li key={p.id}>
              <button
                type="button"
                onClick={() => {
                  setReplacements((rs) =>
                    rs.some((r) => r.productId === p.id)
                      ? rs.map((r) => (r.productId === p.id ? { ...r, quantity: r.quantity + 1 } : r))
                      : [...rs, { productId: p.id, name: p.name, price: p.price, quantity: 1, stock: p.stock }],
                  );
                  setQuery('');
                }}
              >
                <strong>{p.name}</strong>
                <span className="ps-side">
                  <Amount value={p.price} />
                </span>
              </button>
            </li>
          ))}
        </ul>
        {replacements.map((r) => (
          <div key={r.productId} className="ps-row" role="group" aria-label={r.name}>
            <span>{r.name}</span>
            <span className="ps-actions">
              <button type="button" aria-label="−" onClick={() => setReplacements((rs) => rs.map((x) => (x.productId === r.productId ? { ...x, quantity: stepQuantity(x.quantity, -1) } : x)))}>
                −
              </button>
              <strong>{r.quantity}</strong>
              <button type="button" aria-label="+" onClick={() => setReplacements((rs) => rs.map((x) => (x.productId === r.productId ? { ...x, quantity: stepQuantity(x.quantity, 1) } : x)))}>
                +
              </button>
            </span>
          </div>
        ))}
        <Row label={t('journal.exchange.returnTotal')}>
          <Amount value={totals.returned} />
        </Row>
        <Row label={t('journal.exchange.replacementTotal')}>
          <Amount value={totals.replacement} />
        </Row>
        <Row label={t(totals.settlement === 'collect' ? 'journal.exchange.toCollect' : totals.settlement === 'refund' ? 'journal.exchange.toRefund' : 'journal.exchange.difference')} testId="exchange-difference">
          {totals.settlement === 'none' ? t('journal.exchange.noDifference') : money(Math.abs(totals.difference))}
        </Row>
        <Field label={t('journal.exchange.reason')}>
          <input value={reason} maxLength={500} onChange={(e) => setReason(e.target.value)} />
        </Field>
        {problem && (
          <p className="ps-error" role="alert">
            {problem}
          </p>
        )}
        <button type="button" className="primary" disabled={busy} onClick={() => void send()}>
          {t('journal.exchange.confirm')}
        </button>
      </div>
      {dialogs}
    </ModalDialog>
  );
}
