// The content of each dashboard block, from the reads the screen holds.
import type { ReactNode } from 'react';
import type { NumberFormats } from '../i18n/formats';
import { Link } from 'react-router-dom';
import type { Product } from '../data/catalog_types';
import { saleRevenue } from '../data/sale_revenue';
import type { Contact } from '../contacts/contact_rules';
import type { PurchaseOrder } from '../purchases/purchase_data';
import { displayCashierName } from '../signin/user_store';
import { balance as repairBalance, isLate, type RepairTicket } from '../repairs/repair_rules';
import type { PeriodData, Read } from './dashboard_data';
import {
  closingState,
  comparison,
  customerCredit,
  gapView,
  latestSales,
  ordersWaiting,
  owedToSuppliers,
  paymentBars,
  purchaseInRange,
  salesByHour,
  shortSaleId,
  stockAlerts,
  stockValue,
  teamOrder,
  owingText,
  type BlockId,
  type ClosureDraftView,
  type DraftRegisterView,
  type Entry,
} from './dashboard_rules';

type T = (key: string, values?: Record<string, string | number>) => string;

export interface TeamMember {
  employeeId: string;
  name: string;
  jobTitle?: string;
  status?: string;
  today: { state: string; since?: string | null; leftAt?: string | null; hours?: number | null; lateMinutes?: number | null; absenceKind?: string | null };
  expectedArrival?: string | null;
}
interface Session {
  registerId: string;
  userName: string;
  status: string;
  startTime?: string;
  openedAt?: string;
}
interface Purchase {
  total: number;
  document_date?: string | null;
  created_at?: string | null;
}

export interface Reads {
  period: Read<PeriodData>;
  products: Read<Product[]>;
  contacts: Read<Contact[]>;
  closure: Read<{ closedAt?: string } | null>;
  draft: Read<ClosureDraftView & { registers: DraftRegisterView[] }>;
  sessions: Read<Session[]>;
  purchases: Read<Purchase[]>;
  orders: Read<PurchaseOrder[]>;
  repairs: Read<RepairTicket[]>;
  team: Read<{ members: TeamMember[] }>;
}

export interface BlockContext {
  t: T;
  money: (n: number) => string;
  /** Percentages and amounts in the language's form. */
  formats: NumberFormats;
  time: (iso: string) => string;
  /** A business date as the language writes it. */
  date: (day: string) => string;
  today: string;
  reads: Reads;
  /** Whether a link may be followed (not while customising). */
  linksOn: boolean;
  canOpenTeam: boolean;
}

const value = <V,>(r: Read<V>): V | undefined => (r && r.ok ? r.value : undefined);
const failed = (r: Read<unknown>): string | undefined => (r && !r.ok ? r.error : undefined);

export interface Rendered {
  value?: ReactNode;
  detail?: ReactNode;
  body?: ReactNode;
  tone?: 'bad';
  opens?: string;
}

/** What a ticket earned once its refunds are taken off (red below 0), as the tiles count it. */
function NetAmount({ sale, money }: { sale: Parameters<typeof saleRevenue>[0]; money: (n: number) => string }) {
  const net = saleRevenue(sale).revenue;
  return <span className={net < 0 ? 'destructive' : undefined}>{money(net)}</span>;
}

function Rows({ children }: { children: ReactNode }) {
  return <ul className="dash-rows">{children}</ul>;
}

function Bar({ percent, shade = 1 }: { percent: number; shade?: number }) {
  return (
    <span className="dash-bar">
      <span style={{ width: `${Math.max(0, Math.min(100, percent))}%`, opacity: shade }} />
    </span>
  );
}

/** What one block shows; undefined while its read is pending. */
export function renderBlock(entry: Entry, c: BlockContext): Rendered | undefined {
  const { t, money, reads } = c;
  const p = value(reads.period);
  const periodError = failed(reads.period);
  const figureBlock = (f: (d: PeriodData) => Rendered): Rendered | undefined => (periodError ? { body: <p className="muted">{periodError}</p> } : p ? f(p) : undefined);
  const id: BlockId = entry.id;
  switch (id) {
    case 'netSales':
      return figureBlock(({ figures: { summary: s } }) => ({
        value: money(s.netRevenue),
        detail: s.refunds > 0 ? t('dash.refunds', { amount: money(s.refunds) }) : t('dash.noRefunds'),
      }));
    case 'profit':
      return figureBlock(({ figures: { summary: s } }) => ({ value: money(s.margin), detail: t('dash.marginPct', { value: c.formats.percent(s.marginPercent, 1) }) }));
    case 'receipts':
      return figureBlock(({ figures: { summary: s } }) => ({ value: String(s.ticketCount), detail: t('dash.avgBasket', { amount: money(s.averageTicket) }) }));
    case 'previousPeriod':
      return figureBlock(({ figures, previous }) => {
        const cmp = comparison(figures.summary.netRevenue, previous?.summary.netRevenue, c.formats);
        return {
          value: cmp.text,
          tone: cmp.negative ? 'bad' : undefined,
          detail: previous ? t('dash.versus', { now: money(figures.summary.netRevenue), before: money(previous.summary.netRevenue) }) : undefined,
        };
      });
    case 'salesTrend':
      return figureBlock(({ figures, previous, range }) => {
        const metric = entry.metric ?? 'netRevenue';
        const of = (s: PeriodData['figures']['summary']) => (metric === 'margin' ? s.margin : metric === 'ticketCount' ? s.ticketCount : s.netRevenue);
        const points = figures.periods.map(of);
        const before = entry.compare && previous ? previous.periods.map(of) : [];
        const top = Math.max(1, ...points, ...before);
        const at = (vals: number[], i: number) => [vals.length > 1 ? 5 + (i / (vals.length - 1)) * 290 : 150, 100 - (vals[i] / top) * 90] as const;
        const line = (vals: number[]) => vals.map((_, i) => at(vals, i).join(',')).join(' ');
        const fmt = (v: number) => (metric === 'ticketCount' ? String(v) : money(v));
        return {
          body: (
            <>
              <p className="muted">
                {t(`dash.metric.${metric}`)} · {c.date(range.from)} → {c.date(range.to)}
                {entry.compare ? ` · ${t('dash.dashed')}` : ''}
              </p>
              <svg viewBox="0 0 300 100" className="dash-trend" role="img" aria-label={points.map(fmt).join(', ')}>
                {before.length > 0 && <polyline points={line(before)} fill="none" stroke="currentColor" strokeDasharray="4 3" opacity={0.5} />}
                <polyline points={line(points)} fill="none" stroke="currentColor" strokeWidth={2} />
                {points.map((_, i) => (
                  <circle key={i} cx={at(points, i)[0]} cy={at(points, i)[1]} r={3} fill="currentColor" />
                ))}
              </svg>
            </>
          ),
        };
      });
    case 'salesByHour':
      return figureBlock(({ sales }) => {
        const hours = salesByHour(sales);
        if (hours.length === 0) return { body: <p className="muted">—</p> };
        const top = Math.max(...hours.map((h) => h.amount), 0);
        const best = hours.reduce((a, b) => (b.amount > a.amount ? b : a));
        return {
          detail: t('dash.peak', { from: best.hour, to: best.hour + 1, amount: money(best.amount) }),
          body: (
            <Rows>
              {hours.map((h) => (
                <li key={h.hour} data-testid="dash-hour">
                  <span>{h.hour} h</span>
                  <Bar percent={top > 0 ? (h.amount / top) * 100 : 0} shade={top > 0 ? 0.35 + 0.65 * (h.amount / top) : 0.35} />
                  <span>{money(h.amount)}</span>
                </li>
              ))}
            </Rows>
          ),
        };
      });
    case 'salesByCashier':
      return figureBlock(({ figures }) => ({
        body: (
          <table className="dash-table">
            <thead>
              <tr>
                <th>{t('dash.col.cashier')}</th>
                <th>{t('dash.col.tickets')}</th>
                <th>{t('dash.col.revenue')}</th>
                <th>{t('dash.col.average')}</th>
              </tr>
            </thead>
            <tbody>
              {[...figures.cashiers]
                .sort((a, b) => b.netRevenue - a.netRevenue)
                .map((r) => (
                  <tr key={r.id || r.name}>
                    <td>{r.name}</td>
                    <td>{r.ticketCount}</td>
                    <td>{money(r.netRevenue)}</td>
                    <td>{money(r.averageTicket)}</td>
                  </tr>
                ))}
            </tbody>
          </table>
        ),
        opens: '/management/reports',
      }));
    case 'payments':
      return figureBlock(({ figures }) => ({
        body: (
          <Rows>
            {paymentBars(figures.payments).map((r) => (
              <li key={r.paymentMethod}>
                <span>{['cash', 'card', 'credit'].includes(r.paymentMethod) ? t(`dash.pay.${r.paymentMethod}`) : r.paymentMethod}</span>
                <Bar percent={r.percent} />
                <span>{money(r.netRevenue)}</span>
              </li>
            ))}
          </Rows>
        ),
      }));
    case 'topProducts':
      return figureBlock(({ figures }) => ({
        body: (
          <ol className="dash-rows">
            {[...figures.productLines]
              .sort((a, b) => b.revenue - a.revenue)
              .slice(0, 5)
              .map((l, i) => (
                <li key={l.label}>
                  <span>{i + 1}</span>
                  <span>{l.label}</span>
                  <span>× {l.quantity}</span>
                  <span>{money(l.revenue)}</span>
                </li>
              ))}
          </ol>
        ),
      }));
    case 'latestReceipts':
      return figureBlock(({ sales }) => ({
        body: (
          <Rows>
            {latestSales(sales).map((s) => (
              <li key={s.id} data-testid="dash-receipt">
                <span>{c.time(s.timestamp)}</span>
                <span>{shortSaleId(s.id)}</span>
                <span>{displayCashierName({ id: s.cashierId, name: s.cashierName }, t('cashier.standard'))}</span>
                <NetAmount sale={s} money={money} />
              </li>
            ))}
          </Rows>
        ),
      }));
    case 'customerCredit': {
      const contacts = value(reads.contacts);
      if (!contacts) return failed(reads.contacts) ? { detail: failed(reads.contacts) } : undefined;
      const cc = customerCredit(contacts);
      return {
        value: money(cc.total),
        detail: owingText(t, cc.count, cc.over),
        opens: '/management/contacts',
      };
    }
    case 'stockAttention': {
      const products = value(reads.products);
      if (!products) return failed(reads.products) ? { detail: failed(reads.products) } : undefined;
      const alerts = stockAlerts(products);
      return { value: String(alerts.length), detail: t('dash.outCount', { count: alerts.filter((a) => a.out).length }) };
    }
    case 'stockValue': {
      const products = value(reads.products);
      if (!products) return failed(reads.products) ? { detail: failed(reads.products) } : undefined;
      return { value: money(stockValue(products)), detail: t('dash.atCost') };
    }
    case 'supply': {
      const purchases = value(reads.purchases);
      if (!purchases || !p) return failed(reads.purchases) ? { body: <p className="muted">{failed(reads.purchases)}</p> } : undefined;
      const inRange = purchases.filter((x) => purchaseInRange(x, p.range));
      const products = value(reads.products) ?? [];
      return {
        value: money(inRange.reduce((s, x) => s + (x.total || 0), 0)),
        detail: t('dash.documents', { count: inRange.length }),
        body: (
          <p className="muted">
            {t('dash.block.stockValue')} : {money(stockValue(products))} · {c.linksOn ? <Link to="/management/purchases">{t('dash.openPurchases')}</Link> : t('dash.openPurchases')}
          </p>
        ),
      };
    }
    case 'priorities': {
      const closing = closingState(value(reads.closure), value(reads.draft));
      const products = value(reads.products);
      const contacts = value(reads.contacts);
      const alerts = stockAlerts(products ?? []);
      const out = alerts.filter((a) => a.out).length;
      const owed = owedToSuppliers(contacts ?? []);
      // A read not answered (or refused) is no zero: its row says so.
      const unread = (r: Read<unknown>): [string, string] => [failed(r) ?? '…', ''];
      const closingRow: [string, string] =
        closing.kind === 'closed'
          ? [t('dash.closed'), t('dash.closedAt', { time: closing.at ? c.time(closing.at) : '' })]
          : closing.kind === 'ready'
            ? [t('dash.readyClose'), t('dash.readyCloseSub')]
            : closing.kind === 'open'
              ? [t('dash.toPrepare'), t('dash.servicesOpen', { count: closing.count })]
              : closing.kind === 'checks'
                ? [t('dash.toPrepare'), t('dash.checksLeft', { count: closing.count })]
                : [t('dash.toPrepare'), t('dash.openTreasury')];
      const rows: [string, string, string][] = [
        [...closingRow, '/management/cash'],
        [...(products ? [t('dash.outOfStock', { count: out }), t('dash.belowMin', { count: alerts.length - out })] as [string, string] : unread(reads.products)), '/management/purchases'],
        [...(contacts ? [t('dash.owedSuppliers', { amount: money(owed) }), t('dash.owedSuppliersSub')] as [string, string] : unread(reads.contacts)), '/management/purchases'],
      ];
      return {
        detail: t('dash.prioritiesSub'),
        body: (
          <Rows>
            {rows.map(([title, sub, to], i) => (
              <li key={i} data-testid="dash-priority">
                {c.linksOn ? <Link to={to}>{title}</Link> : <strong>{title}</strong>}
                <span className="muted">{sub}</span>
              </li>
            ))}
          </Rows>
        ),
      };
    }
    case 'todayTill': {
      const draft = value(reads.draft);
      if (!draft) return failed(reads.draft) ? { body: <p className="muted">{failed(reads.draft)}</p> } : undefined;
      const sessions = value(reads.sessions) ?? [];
      if (draft.registers.length === 0) return { body: <p className="muted">{t('dash.noRegisters')}</p>, opens: '/management/cash' };
      return {
        opens: '/management/cash',
        body: (
          <table className="dash-table">
            <thead>
              <tr>
                <th />
                <th />
                <th>{t('dash.col.expected')}</th>
                <th>{t('dash.col.counted')}</th>
                <th>{t('dash.col.gap')}</th>
              </tr>
            </thead>
            <tbody>
              {draft.registers.map((r) => {
                const started = (s: Session) => s.startTime ?? s.openedAt ?? '';
                // The core lists them newest first; the chain reads from the first one who held the drawer.
                const own = sessions
                  .filter((s) => s.registerId === r.registerId)
                  .sort((a, b) => (started(a) < started(b) ? -1 : started(a) > started(b) ? 1 : 0));
                const active = own.find((s) => s.status === 'active');
                const who = active
                  ? t('dash.inService', { name: active.userName, time: started(active) ? c.time(started(active)) : '' })
                  : own.length > 0
                    ? own.map((s) => s.userName).join(' → ')
                    : t('dash.nobody');
                const counted = r.counted !== null && r.counted !== undefined && !r.countedAssumed;
                const gap = gapView(counted ? r.variance : null, c.formats);
                return (
                  <tr key={r.registerId} data-testid="dash-till">
                    <td>{r.registerName}</td>
                    <td>{who}</td>
                    <td>{money(r.custodyExpected ?? 0)}</td>
                    <td>{counted ? money(r.counted ?? 0) : '—'}</td>
                    <td className={gap.kind === 'gap' ? (gap.tone === 'bad' ? 'destructive' : 'warning') : undefined}>
                      {gap.kind === 'uncounted' ? t(active ? 'dash.gap.inService' : 'dash.gap.uncounted') : gap.kind === 'exact' ? t('dash.gap.exact') : gap.text}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        ),
      };
    }
    case 'teamToday': {
      if (failed(reads.team)) return { body: <p className="muted" data-testid="dash-team-failed">{t('dash.teamFailed')}</p> };
      const team = value(reads.team);
      if (!team) return undefined;
      const members = teamOrder(team.members.filter((m) => (m.status ?? 'active') === 'active'));
      const count = (s: string) => members.filter((m) => m.today.state === s).length;
      const late = members.filter((m) => (m.today.lateMinutes ?? 0) > 0).length;
      const state = (m: TeamMember) => {
        const d = m.today;
        if ((d.lateMinutes ?? 0) > 0) return t('dash.team.late', { minutes: d.lateMinutes ?? 0 });
        if (d.state === 'present') return t('dash.team.present', { time: d.since ? c.time(d.since) : '' });
        if (d.state === 'left') return t('dash.team.left', { time: d.leftAt ? c.time(d.leftAt) : '', hours: c.formats.fixed(d.hours ?? 0, 1) });
        if (d.state === 'absent') return t(`dash.team.${d.absenceKind && ['maladie', 'conge', 'retard'].includes(d.absenceKind) ? d.absenceKind : 'absence'}`);
        if (d.state === 'expected') return m.expectedArrival ? t('dash.team.expected', { time: m.expectedArrival }) : t('dash.team.notYet');
        if (d.state === 'assumed') return t('dash.team.assumed');
        return t('dash.team.off');
      };
      return {
        detail: t('dash.teamCounts', { present: count('present'), late, absent: count('absent') }),
        opens: c.canOpenTeam ? '/management/users' : undefined,
        body: (
          <Rows>
            {members.slice(0, 7).map((m) => (
              <li key={m.employeeId}>
                <span className="dash-initial">{m.name.slice(0, 1).toUpperCase()}</span>
                <span>{m.name}</span>
                <span className="muted">{m.jobTitle}</span>
                <span>{state(m)}</span>
              </li>
            ))}
          </Rows>
        ),
      };
    }
    case 'repairsReady': {
      const list = value(reads.repairs);
      if (!list) return failed(reads.repairs) ? { body: <p className="muted">{failed(reads.repairs)}</p> } : undefined;
      const ready = list.filter((r) => r.status === 'ready').sort((a, b) => ((a.readyAt ?? '') < (b.readyAt ?? '') ? -1 : 1));
      const late = list.filter((r) => isLate(r, c.today)).length;
      return {
        opens: '/management/repairs',
        detail: t('dash.repairsCount', { ready: ready.length, count: ready.length }) + (late > 0 ? ` · ${t('dash.repairsLate', { count: late })}` : ''),
        body: (
          <Rows>
            {ready.slice(0, 6).map((r) => {
              const due = repairBalance(r.quote, r.deposit);
              return (
                <li key={r.id}>
                  <span>{r.number}</span>
                  <span>{r.device}</span>
                  <span>{r.customerName}</span>
                  <span>{r.quote > 0 && due === 0 ? t('dash.paid') : t('dash.remaining', { amount: money(due ?? 0) })}</span>
                </li>
              );
            })}
          </Rows>
        ),
      };
    }
    case 'ordersWaiting': {
      const orders = value(reads.orders);
      if (!orders) return failed(reads.orders) ? { body: <p className="muted">{failed(reads.orders)}</p> } : undefined;
      const w = ordersWaiting(orders, c.today);
      return {
        opens: '/management/purchases',
        detail: t('dash.ordersCount', { count: w.rows.length, amount: money(w.total) }),
        body: (
          <Rows>
            {w.rows.slice(0, 6).map((r) => (
              <li key={r.order.id}>
                <span>{r.order.supplierName}</span>
                <span>{r.order.number}</span>
                <span className="muted">{[r.late ? t('dash.lateOrder') : '', r.partial ? t('dash.partial') : ''].filter(Boolean).join(' · ')}</span>
                <span>{money(r.amount)}</span>
              </li>
            ))}
          </Rows>
        ),
      };
    }
  }
}
