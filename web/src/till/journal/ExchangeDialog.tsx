// Exchanging ticked items of a sale for other products: the returned value,
// the replacements, the difference, and the voucher once recorded.
import { useEffect, useMemo, useRef, useState } from 'react';
import { callCore } from '../../data/commands';
import type { Product } from '../../data/catalog_types';
import { newId } from '../../data/new_id';
import { readSettingsDoc } from '../../data/runtime';
import { failureMessage, refusalCode } from '../../data/refusal';
import type { CustomerExchange, ExchangeReply, Sale } from '../../data/sales_types';
import { useT } from '../../i18n/LanguageProvider';
import { catalogueCache } from '../../products/catalogue_cache';
import { documentContext, exchangeVoucherHtml, printDocument, readPrintSettings, readShopIdentity } from '../../receipts';
import { useQuestions } from '../../shell/QuestionDialog';
import { TillDialog, useMoney } from '../TillDialog';
import { articleForEnter, exchangeProblem, exchangeSender, exchangeTotals, searchReplacements, shortReplacements, stepQuantity, type Replacement } from './exchange_rules';
import { refundableShare } from './journal_rules';

interface PosOptions {
  financialOnlyMode?: boolean;
  allowNegativeStock?: boolean;
  confirmSalesWithoutStock?: boolean;
}

export function printExchangeVoucher(exchange: CustomerExchange, language: ReturnType<typeof useT>['language'], currency: string): void {
  const ctx = documentContext(readPrintSettings(readSettingsDoc()), 'customerReturn', readShopIdentity(), language, currency);
  printDocument(exchangeVoucherHtml(exchange, ctx));
}

export function ExchangeDialog({
  sale,
  returnedIds,
  canOverride,
  onDone,
  onClose,
}: {
  sale: Sale;
  returnedIds: readonly string[];
  canOverride: boolean;
  onDone(reply: ExchangeReply): void;
  onClose(): void;
}) {
  const { t, language, formats } = useT();
  const { money, currency } = useMoney();
  const questions = useQuestions();
  // One attempt id for the life of the dialog: every try carries it.
  const sender = useRef(exchangeSender((name, args) => callCore<ExchangeReply>(name, args), () => newId('exchange'))).current;
  const [products, setProducts] = useState<readonly Product[]>(() => catalogueCache().products);
  const [query, setQuery] = useState('');
  const [replacements, setReplacements] = useState<Replacement[]>([]);
  const [reason, setReason] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const [overLimit, setOverLimit] = useState(false);
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState<CustomerExchange | null>(null);

  useEffect(() => {
    catalogueCache().ensureLoaded().then(setProducts, () => undefined);
  }, []);

  const returned = sale.items.filter((i) => returnedIds.includes(i.id));
  const totals = exchangeTotals(sale, returnedIds, replacements);
  const found = useMemo(() => searchReplacements(products, query), [products, query]);

  const add = (p: Product) => {
    setReplacements((rs) =>
      rs.some((r) => r.productId === p.id)
        ? rs.map((r) => (r.productId === p.id ? { ...r, quantity: r.quantity + 1 } : r))
        : [...rs, { productId: p.id, name: p.name, price: p.price, quantity: 1, stock: p.stock }],
    );
    setQuery('');
  };
  const step = (id: string, delta: number) =>
    setReplacements((rs) => rs.map((r) => (r.productId === id ? { ...r, quantity: stepQuantity(r.quantity, delta) } : r)));

  const send = async (override: boolean) => {
    if (busy) return;
    const wrong = exchangeProblem(reason, replacements);
    if (wrong) {
      setProblem(t(wrong));
      return;
    }
    setBusy(true);
    setProblem(null);
    try {
      const options = await callCore<PosOptions>('pos_options_get').catch(() => ({}) as PosOptions);
      const short = shortReplacements(replacements, options.financialOnlyMode === true);
      let confirmedNoStock = false;
      if (short.length > 0 && options.allowNegativeStock !== false && options.confirmSalesWithoutStock === true) {
        const yes = await questions.confirm({ title: t('journal.exchange.title'), description: t('journal.exchange.negativeStock', { count: short.length }) });
        if (!yes) return;
        confirmedNoStock = true;
      }
      const reply = await sender.send({ sale, returnedIds, replacements, reason, creditLimitOverride: override, confirmedNoStock });
      setDone(reply.exchange);
      onDone(reply);
    } catch (failure) {
      if (refusalCode(failure) === 'credit.limit') setOverLimit(true);
      setProblem(failureMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  const method = t(`journal.method.${sale.paymentMethod === 'card' || sale.paymentMethod === 'credit' ? sale.paymentMethod : 'cash'}`);
  const settleText = (d: number) =>
    d > 0.005 ? t('journal.exchange.collected', { amount: money(d) }) : d < -0.005 ? t('journal.exchange.refunded', { amount: money(-d) }) : t('journal.exchange.noDifference');

  if (done) {
    return (
      <TillDialog title={t('journal.exchange.recorded')} onClose={onClose} testId="exchange-dialog">
        <p data-testid="exchange-result">
          {done.number} · {settleText(done.difference)}
        </p>
        <div className="dialog-buttons">
          <button type="button" onClick={() => printExchangeVoucher(done, language, currency)}>
            {t('journal.exchange.print')}
          </button>
          <button type="button" className="primary" onClick={onClose}>
            {t('common.close')}
          </button>
        </div>
      </TillDialog>
    );
  }

  return (
    <TillDialog title={t('journal.exchange.title')} onClose={onClose} testId="exchange-dialog" wide>
      <p className="muted">{t('journal.exchange.subtitle', { sale: sale.id.slice(-10), method })}</p>
      <h3>{t('journal.exchange.returned')}</h3>
      <ul data-testid="exchange-returned">
        {returned.map((i, at) => (
          <li key={`${i.id}-${at}`}>
            {formats.quantity(i.quantity)} × {i.name} · {money(refundableShare(sale, [i.id]))}
          </li>
        ))}
      </ul>
      <p className="muted">
        {t('journal.exchange.afterDiscount')} {money(totals.returned)}
      </p>
      <h3>{t('journal.exchange.replacements')}</h3>
      <input type="search" aria-label={t('journal.exchange.search')} placeholder={t('journal.exchange.search')} value={query}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== 'Enter') return;
          e.preventDefault();
          const hit = articleForEnter(products, query);
          if (hit) add(hit);
        }}
      />
      {found.length > 0 && (
        <ul className="journal-found">
          {found.map((p) => (
            <li key={p.id}>
              <button type="button" onClick={() => add(p)}>
                {p.name} · {money(p.price)} · {t('journal.exchange.stock', { count: formats.quantity(p.stock) })}
              </button>
            </li>
          ))}
        </ul>
      )}
      <ul data-testid="exchange-replacements">
        {replacements.map((r) => (
          <li key={r.productId}>
            <button type="button" aria-label="−" onClick={() => step(r.productId, -1)}>
              −
            </button>{' '}
            {formats.quantity(r.quantity)}{' '}
            <button type="button" aria-label="+" onClick={() => step(r.productId, 1)}>
              +
            </button>{' '}
            {r.name} · {money(r.price * r.quantity)}
          </li>
        ))}
      </ul>
      <dl className="journal-figures" data-testid="exchange-totals">
        <dt>{t('journal.exchange.returnTotal')}</dt>
        <dd>{money(totals.returned)}</dd>
        <dt>{t('journal.exchange.replacementTotal')}</dt>
        <dd>{money(totals.replacement)}</dd>
        <dt>{t('journal.exchange.difference')}</dt>
        <dd>
          {totals.settlement === 'collect'
            ? `${t('journal.exchange.toCollect')} ${money(totals.difference)}`
            : totals.settlement === 'refund'
              ? `${t('journal.exchange.toRefund')} ${money(-totals.difference)}`
              : t('journal.exchange.noDifference')}
        </dd>
      </dl>
      <label>
        {t('journal.exchange.reason')}
        <textarea value={reason} maxLength={500} onChange={(e) => setReason(e.target.value)} />
      </label>
      {problem && (
        <p className="destructive" role="alert">
          {problem}
        </p>
      )}
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          {t('common.cancel')}
        </button>
        {overLimit && canOverride ? (
          <button type="button" className="primary" disabled={busy} onClick={() => void send(true)}>
            {t('journal.account.override')}
          </button>
        ) : (
          <button type="button" className="primary" disabled={busy} onClick={() => void send(false)}>
            {t('journal.exchange.confirm')}
          </button>
        )}
      </div>
    </TillDialog>
  );
}
