// The shop's figures as the linked PC sees them, for the home screen: one
// request per PC and period at a time, an unchanged answer keeping the view
// already held, today's view kept across restarts, and a view read before
// the present link ignored. A PC that does not answer leaves the last view
// shown, marked unreachable.
import type { Sale } from '../../data/sales_types';
import { readJson, writeKey } from '../../data/storage';
import type { TreasurySummary } from '../../till/drawer/movements';
import { SHOP_VIEW_KEY, type PcLink } from '../link';
import { PcError, pcRequest } from '../pc_request';
import { periodRange, type Period } from '../kit/periods';

export interface ShopView {
  baseUrl: string;
  period: Period;
  /** The PC's day when it answered. */
  today: string;
  from: string;
  to: string;
  checkedAt: string;
  tag: string;
  sales: Sale[];
  treasury: (TreasurySummary & Record<string, unknown>) | null;
}

export type ViewState =
  | { kind: 'ready'; view: ShopView; reachable: boolean }
  | { kind: 'loading' }
  | { kind: 'forbidden' }
  | { kind: 'unsupported' }
  | { kind: 'unreachable' };

interface Answer {
  unchanged?: boolean;
  today?: string;
  from?: string;
  to?: string;
  tag?: string;
  sales?: Sale[];
  treasury?: ShopView['treasury'];
}

const memory = new Map<string, ShopView>();
const asking = new Map<string, Promise<ViewState>>();
const slot = (baseUrl: string, period: Period) => `${baseUrl}\n${period}`;

function storedToday(baseUrl: string): ShopView | undefined {
  const all = readJson<Record<string, ShopView>>(SHOP_VIEW_KEY);
  const v = all && typeof all === 'object' ? all[baseUrl] : undefined;
  return v && typeof v === 'object' && Array.isArray(v.sales) ? v : undefined;
}

function keep(view: ShopView): void {
  memory.set(slot(view.baseUrl, view.period), view);
  if (view.period !== 'today') return;
  const all = readJson<Record<string, ShopView>>(SHOP_VIEW_KEY) ?? {};
  writeKey(SHOP_VIEW_KEY, JSON.stringify({ ...all, [view.baseUrl]: view }));
}

/** The view held for this PC and period, unless it predates the link. */
export function heldView(link: PcLink, period: Period): ShopView | undefined {
  const v = memory.get(slot(link.baseUrl, period)) ?? (period === 'today' ? storedToday(link.baseUrl) : undefined);
  if (!v || v.checkedAt < link.linkedAt) return undefined;
  return v;
}

async function ask(link: PcLink, period: Period, now: Date): Promise<ViewState> {
  const held = heldView(link, period);
  const params = new URLSearchParams();
  if (period !== 'today') {
    const range = periodRange(period, now);
    params.set('from', range.from);
    params.set('to', range.to);
  }
  if (held) params.set('known', held.tag);
  const query = params.toString();
  try {
    const a = await pcRequest<Answer>(link.baseUrl, `/shop-view${query ? `?${query}` : ''}`, { token: link.token });
    const checkedAt = now.toISOString();
    const view: ShopView =
      a.unchanged && held
        ? { ...held, today: a.today ?? held.today, checkedAt }
        : {
            baseUrl: link.baseUrl,
            period,
            today: a.today ?? '',
            from: a.from ?? '',
            to: a.to ?? '',
            checkedAt,
            tag: a.tag ?? '',
            sales: Array.isArray(a.sales) ? a.sales : [],
            treasury: a.treasury ?? null,
          };
    keep(view);
    return { kind: 'ready', view, reachable: true };
  } catch (error) {
    if (error instanceof PcError && error.status === 403) return { kind: 'forbidden' };
    if (error instanceof PcError && error.status === 404) return { kind: 'unsupported' };
    return held ? { kind: 'ready', view: held, reachable: false } : { kind: 'unreachable' };
  }
}

/** Reads the PC's view of the period; a read already under way for it is shared. */
export function readShopView(link: PcLink, period: Period, now: Date = new Date()): Promise<ViewState> {
  const key = slot(link.baseUrl, period);
  const running = asking.get(key);
  if (running) return running;
  const p = ask(link, period, now).finally(() => asking.delete(key));
  asking.set(key, p);
  return p;
}

/** Forgets the views held in memory (tests). */
export function forgetViews(): void {
  memory.clear();
  asking.clear();
}
