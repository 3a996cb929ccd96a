// Reports (/m/plus/rapports): the period's figures from this phone's sales
// and expenses, revenue per day (per month over 12 months), the best
// products, categories and payment methods, what the shop holds and owes
// now, and a zakat estimate from those amounts.
import { useMemo, useState } from 'react';
import { ModalDialog } from '../../components/ModalDialog';
import { expensesBetween } from '../../expenses/expense_rules';
import { readAmount } from '../../purchases/purchase_rules';
import { useT } from '../../i18n/LanguageProvider';
import { useCatalogue } from '../../products/use_catalogue';
import { stockValueAtCost } from '../catalogue/catalogue_rules';
import { totalOwed } from '../contacts/contact_phone_rules';
import { localDayOf, shortDayText } from '../kit/dates';
import { periodRange, type Period } from '../kit/periods';
import { Amount, Field, LoadFailed, PeriodChoice, PhonePage, Row, useLoaded } from '../kit/ui';
import { loadContacts, loadExpenses, loadSalesBetween } from './money_data';
import { countSales, countedReportFigures, topWithOthers, zakatOf } from './money_rules';
import { METHOD_KEYS } from './SaleRow';

const SHOWN = 5;

export default function ReportsPage() {
  const { t, language } = useT();
  const [period, setPeriod] = useState<Period>('week');
  const [zakat, setZakat] = useState(false);
  const range = periodRange(period);
  const sales = useLoaded(() => loadSalesBetween(range), [range.from, range.to], 'the sales of the period');
  const expenses = useLoaded(loadExpenses, [], 'the expenses');
  const contacts = useLoaded(loadContacts, [], 'the contacts');
  const { products } = useCatalogue();
  const categoryOf = useMemo(() => {
    const map = new Map(products.map((p) => [p.id, p.category]));
    return (id: string) => map.get(id);
  }, [products]);
  const today = localDayOf(new Date());
  // The sales are counted once when read; the figures are sums over them.
  const counted = useMemo(() => countSales(sales.data ?? [], categoryOf), [sales.data, categoryOf]);
  const f = useMemo(
    () => countedReportFigures(counted, expensesBetween(expenses.data ?? [], range.from, range.to), range, period === 'year', today),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [counted, expenses.data, range.from, range.to, period, today],
  );
  const stock = stockValueAtCost(products);
  const owedToYou = totalOwed(contacts.data ?? [], 'customers');
  const youOwe = totalOwed(contacts.data ?? [], 'suppliers');
  const categories = topWithOthers(
    f.categories.map((c) => ({ ...c, name: c.name || t('pm.rep.noCategory') })),
    SHOWN,
    t('pm.rep.others'),
  );
  const barLabel = (key: string) => (f.byMonth ? key : shortDayText(`${key}T12:00:00`, language));

  return (
    <PhonePage title={t('pm.rep.title')} parent="/m/plus" testId="reports-page">
      <PeriodChoice value={period} onChange={setPeriod} periods={['today', 'week', 'month', 'year']} />
      {sales.failed && <LoadFailed onRetry={sales.reload} />}
      <div className="ps-tiles" data-testid="report-tiles">
        <Tile label={t('pm.tile.revenue')}>
          <Amount value={f.revenue} />
        </Tile>
        <Tile label={t('pm.tile.tickets')}>{f.tickets}</Tile>
        <Tile label={t('pm.rep.basket')}>
          <Amount value={f.averageBasket} />
        </Tile>
        <Tile label={t('pm.tile.margin')}>
          <Amount value={f.margin} />
        </Tile>
        <Tile label={t('pm.rep.refunds')}>
          <Amount value={f.refunded} />
        </Tile>
      </div>
      {expenses.failed ? (
        <LoadFailed onRetry={expenses.reload} />
      ) : (
        <div className="ps-tiles" data-testid="report-result">
          <Tile label={t('pm.rep.expenses')}>
            <Amount value={f.expenses} />
          </Tile>
          <Tile label={t('pm.rep.result')} note={t('pm.rep.resultNote')}>
            <Amount value={f.result} />
          </Tile>
        </div>
      )}
      <section>
        <h2>{t(f.byMonth ? 'pm.rep.chartMonths' : 'pm.rep.chart')}</h2>
        <div className="ps-bars" data-testid="report-bars" role="img" aria-label={t(f.byMonth ? 'pm.rep.chartMonths' : 'pm.rep.chart')}>
          {f.bars.map((b) => (
            <span key={b.key} className={b.current ? 'current' : ''} style={{ height: `${b.height}%` }} title={`${barLabel(b.key)} · ${b.revenue}`} />
          ))}
        </div>
      </section>
      {f.best.length > 0 && (
        <section data-testid="report-best">
          <h2>{t('pm.rep.best')}</h2>
          {f.best.map((b) => (
            <Row key={b.name} label={`${b.name} · ${t('pm.rep.sold', { n: b.quantity })}`}>
              <Amount value={b.revenue} />
            </Row>
          ))}
        </section>
      )}
      {categories.length > 0 && (
        <section>
          <h2>{t('pm.rep.categories')}</h2>
          {categories.map((c) => (
            <Row key={c.name} label={c.name}>
              <Amount value={c.revenue} />
            </Row>
          ))}
        </section>
      )}
      {f.payments.length > 0 && (
        <section>
          <h2>{t('pm.rep.payments')}</h2>
          {f.payments.slice(0, SHOWN).map((p) => (
            <Row key={p.method} label={METHOD_KEYS[p.method] ? t(METHOD_KEYS[p.method]) : p.method}>
              <Amount value={p.revenue} />
            </Row>
          ))}
        </section>
      )}
      <section className="phone-card" data-testid="report-now">
        <h2>{t('pm.rep.now')}</h2>
        <Row label={t('pm.rep.stock')}>
          <Amount value={stock} />
        </Row>
        <Row label={t('pm.rep.owedToYou')}>
          <Amount value={owedToYou} />
        </Row>
        <Row label={t('pm.rep.youOwe')}>
          <Amount value={youOwe} />
        </Row>
        <button type="button" onClick={() => setZakat(true)}>
          {t('pm.rep.zakat')}
        </button>
      </section>
      {zakat && <ZakatSheet stock={stock} receivables={owedToYou} payables={youOwe} onClose={() => setZakat(false)} />}
    </PhonePage>
  );
}

function Tile({ label, note, children }: { label: string; note?: string; children: React.ReactNode }) {
  return (
    <div className="ps-tile" data-testid="tile">
      <small>{label}</small>
      <strong>{children}</strong>
      {note && <small>{note}</small>}
    </div>
  );
}

export function ZakatSheet({ stock, receivables, payables, onClose }: { stock: number; receivables: number; payables: number; onClose: () => void }) {
  const { t } = useT();
  const [values, setValues] = useState({ stock: String(stock), receivables: String(receivables), payables: String(payables), cash: '', nisab: '' });
  // A field left empty, or holding no number yet, counts 0: the cash and
  // the nisab start empty, and NaN would spread to the whole estimate.
  const num = (s: string) => {
    const v = readAmount(s);
    return Number.isFinite(v) ? v : 0;
  };
  const z = zakatOf(num(values.stock), num(values.cash), num(values.receivables), num(values.payables), num(values.nisab));
  const field = (key: keyof typeof values, label: string, hint?: string) => (
    <Field label={label} hint={hint}>
      <input inputMode="decimal" value={values[key]} onChange={(e) => setValues({ ...values, [key]: e.target.value })} />
    </Field>
  );
  return (
    <ModalDialog title={t('pm.zakat.title')} className="phone-sheet" onClose={onClose} testId="zakat-sheet">
      <div className="ps-sheet-form">
        <p className="muted">{t('pm.zakat.note')}</p>
        {field('stock', t('pm.zakat.stock'))}
        {field('cash', t('pm.zakat.cash'))}
        {field('receivables', t('pm.zakat.receivables'))}
        {field('payables', t('pm.zakat.payables'))}
        {field('nisab', t('pm.zakat.nisab'), t('pm.zakat.nisabNote'))}
        <Row label={t('pm.zakat.base')} testId="zakat-base">
          <Amount value={z.base} />
        </Row>
        {z.belowNisab && <p className="ps-note">{t('pm.zakat.below')}</p>}
        <Row label={t('pm.zakat.due')} testId="zakat-due">
          <Amount value={z.due} />
        </Row>
      </div>
    </ModalDialog>
  );
}
