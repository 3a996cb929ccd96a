// The dashboard (`/management`): the shop's figures for a period and what
// needs attention, as a grid of blocks each account arranges for itself,
// starting from the layout a manager sets for the shop ("dashboard.shop").
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Link } from 'react-router-dom';
import { callCore } from '../data/commands';
import { subscribeLive } from '../data/live_relay';
import { PAGE_EVENTS, onPageEvent } from '../data/page_events';
import { followsShop, readPolicy } from '../data/preferences';
import { failureMessage } from '../data/refusal';
import { preferences } from '../data/runtime';
import { formatBusinessDate, formatDate } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { useViewer } from '../shell/Guards';
import { useMoney } from '../till/TillDialog';
import { renderBlock, type Reads } from './blocks';
import { RELOAD_ON, loadPeriod, settle } from './dashboard_data';
import {
  BLOCKS,
  GROUPS,
  TEMPLATES,
  baseLayout,
  blockAllowed,
  blockInfo,
  customRange,
  isPeriod,
  layoutToStore,
  moveEntry,
  openOnOf,
  openingPeriod,
  periodRange,
  shopDashboard,
  span,
  visibleLayout,
  type BlockId,
  type Entry,
  type Layout,
  type OpenOn,
  type Period,
  type Range,
  type ShopDashboard,
  type TemplateId,
} from './dashboard_rules';
import { useLocalToday } from './use_today';
import './dashboard.css';

const PERIOD_BUTTONS: Period[] = ['today', '7d', '30d', 'month'];
const OPEN_ON: OpenOn[] = ['last', 'today', '7d', '30d', 'month'];
const ADDED_MARK_MS = 2500;

type OtherRead = Exclude<keyof Reads, 'period'>;
/** The reads each block needs beyond the period's figures. */
const NEEDS: Partial<Record<BlockId, OtherRead[]>> = {
  customerCredit: ['contacts'],
  stockAttention: ['products'],
  stockValue: ['products'],
  supply: ['purchases', 'products'],
  priorities: ['closure', 'draft', 'products', 'contacts'],
  todayTill: ['draft', 'sessions'],
  teamToday: ['team'],
  repairsReady: ['repairs'],
  ordersWaiting: ['orders'],
};

export default function DashboardScreen() {
  const { t, dir, language, formats } = useT();
  const { money } = useMoney();
  const viewer = useViewer();
  const today = useLocalToday();
  const [shop, setShop] = useState<ShopDashboard | null>(null);
  const [prefsVersion, setPrefsVersion] = useState(0);
  const chosen = useRef(false);
  const [period, setPeriod] = useState<Period | 'custom'>(() => openingPeriod(preferences.read('dashboard', 'openOn'), null, preferences.read('dashboard', 'period')));
  const [range, setRange] = useState<Range>(() => periodRange(isPeriod(period) ? period : 'today', today));
  // Left open past midnight, a chosen period ends on the new day; typed dates stay.
  const rangeDay = useRef(today);
  useEffect(() => {
    if (rangeDay.current === today) return;
    rangeDay.current = today;
    if (isPeriod(period)) setRange(periodRange(period, today));
  }, [today, period]);
  const [reads, setReads] = useState<Reads>({} as Reads);
  const [editing, setEditing] = useState<{ layout: Layout; openOn: OpenOn } | null>(null);
  const [menu, setMenu] = useState<BlockId | null>(null);
  const [added, setAdded] = useState<BlockId | null>(null);
  const dragged = useRef<BlockId | null>(null);

  useEffect(() => preferences.subscribe(() => setPrefsVersion((v) => v + 1)), []);
  useEffect(() => {
    callCore('settings_get', { key: 'dashboard.shop' }).then(
      (raw) => {
        const s = shopDashboard(raw);
        setShop(s);
        // The shop's opening choice applies until the user picks a period.
        if (!chosen.current && s) {
          const p = openingPeriod(preferences.read('dashboard', 'openOn'), s, preferences.read('dashboard', 'period'));
          setPeriod(p);
          setRange(periodRange(p, today));
        }
      },
      () => setShop(null),
    );
  }, [today]);

  const locked = followsShop(preferences.current, readPolicy(), 'dashboard', 'layout');
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const saved = useMemo(() => baseLayout(preferences.read('dashboard', 'layout'), shop), [shop, prefsVersion]);
  const layout = visibleLayout(editing?.layout ?? saved, viewer);
  const shown = useMemo(() => new Set(layout.map((e) => e.id)), [layout]);
  const withPrevious = layout.some((e) => e.id === 'previousPeriod' || (e.id === 'salesTrend' && e.compare));
  const needed = useMemo(() => {
    const set = new Set<OtherRead>();
    for (const e of layout) for (const r of NEEDS[e.id] ?? []) set.add(r);
    return [...set].sort().join(' ');
  }, [layout]);

  // Only the latest read of the figures lands: a slow answer for a period
  // left since must not replace the one chosen after it.
  const figuresRead = useRef(0);
  const loadFigures = useCallback(() => {
    const mine = ++figuresRead.current;
    void settle(loadPeriod(callCore, range, period, withPrevious), failureMessage).then((read) => {
      if (mine === figuresRead.current) setReads((r) => ({ ...r, period: read }));
    });
  }, [range, period, withPrevious]);

  const loadOthers = useCallback(
    (only?: OtherRead[]) => {
      const wanted = needed === '' ? [] : (needed.split(' ') as OtherRead[]);
      const calls: Record<OtherRead, () => Promise<unknown>> = {
        products: () => callCore('get_products'),
        contacts: () => callCore('get_contacts'),
        closure: () => callCore('closure_get', { businessDate: today }),
        draft: () => callCore('closure_draft_get', { businessDate: today }),
        sessions: () => callCore('session_list_by_date', { businessDate: today }),
        purchases: () => callCore('purchases_list'),
        orders: () => callCore('purchase_orders_list'),
        repairs: () => callCore('repairs_list'),
        team: () => callCore('team_overview'),
      };
      for (const name of wanted.filter((w) => !only || only.includes(w))) {
        void settle(calls[name](), failureMessage).then((read) => setReads((r) => ({ ...r, [name]: read })));
      }
    },
    [needed, today],
  );

  useEffect(loadFigures, [loadFigures]);
  useEffect(() => loadOthers(), [loadOthers]);
  useEffect(() => {
    const stops = [
      onPageEvent(PAGE_EVENTS.salesUpdated, () => {
        loadFigures();
        loadOthers(['repairs']);
      }),
      subscribeLive(['sales'], () => {
        loadFigures();
        loadOthers(RELOAD_ON.sales);
      }),
      subscribeLive(['purchases'], () => loadOthers(RELOAD_ON.purchases)),
      subscribeLive(['cash'], () => loadOthers(RELOAD_ON.cash)),
      subscribeLive(['contacts'], () => loadOthers(RELOAD_ON.contacts)),
      subscribeLive(['products'], () => loadOthers(RELOAD_ON.products)),
      subscribeLive(['staff'], () => loadOthers(RELOAD_ON.staff)),
    ];
    const timer = window.setInterval(() => loadOthers(['team']), 300_000);
    return () => {
      stops.forEach((s) => s());
      window.clearInterval(timer);
    };
  }, [loadFigures, loadOthers]);

  const choosePeriod = (p: Period) => {
    chosen.current = true;
    setPeriod(p);
    setRange(periodRange(p, today));
    preferences.write('dashboard', 'period', p);
  };
  const chooseDate = (which: 'from' | 'to', date: string) => {
    if (!/^\d{4}-\d{2}-\d{2}$/.test(date)) return;
    chosen.current = true;
    setPeriod('custom');
    setRange(customRange(which === 'from' ? date : range.from, which === 'to' ? date : range.to));
  };

  // ---- Customising -----------------------------------------------------------
  const startEditing = () =>
    setEditing({ layout: saved, openOn: openOnOf(preferences.read('dashboard', 'openOn')) ?? shop?.openOn ?? 'last' });
  const cancel = useCallback(() => {
    setEditing(null);
    setMenu(null);
  }, []);
  const finish = () => {
    if (!editing) return;
    preferences.write('dashboard', 'layout', layoutToStore(editing.layout, shop));
    preferences.write('dashboard', 'openOn', editing.openOn);
    setEditing(null);
    setMenu(null);
  };
  const edit = (f: (l: Layout) => Layout) => setEditing((e) => (e ? { ...e, layout: f(e.layout) } : e));
  const patch = (id: BlockId, p: Partial<Entry>) =>
    edit((l) =>
      l.map((e) => {
        if (e.id !== id) return e;
        const next: Entry = { ...e, ...p };
        for (const k of Object.keys(next) as (keyof Entry)[]) if (next[k] === undefined) delete next[k];
        return next;
      }),
    );
  const add = (id: BlockId, before?: BlockId) => {
    edit((l) => {
      const rest = l.filter((e) => e.id !== id);
      const entry = l.find((e) => e.id === id) ?? { id };
      const at = before ? rest.findIndex((e) => e.id === before) : -1;
      return at < 0 ? [...rest, entry] : [...rest.slice(0, at), entry, ...rest.slice(at)];
    });
    setAdded(id);
    window.setTimeout(() => setAdded((a) => (a === id ? null : a)), ADDED_MARK_MS);
  };

  useEffect(() => {
    if (!editing) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      if (menu) setMenu(null);
      else cancel();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [editing, menu, cancel]);

  const refresh = () => {
    loadFigures();
    loadOthers();
  };

  const context = {
    t,
    money,
    formats,
    time: (iso: string) => {
      const d = new Date(iso);
      return Number.isNaN(d.getTime()) ? iso : formatDate(d, language, { hour: '2-digit', minute: '2-digit' });
    },
    date: (day: string) => formatBusinessDate(day, language),
    today,
    reads,
    linksOn: !editing,
    canOpenTeam: viewer.openMode || viewer.account?.role === 'manager',
  };

  return (
    <section className="screen dashboard" dir={dir} data-screen="dashboard">
      <header className="dash-head">
        <h1>{t('screen.dashboard')}</h1>
        <div className="dash-periods" role="group">
          {PERIOD_BUTTONS.map((p) => (
            <button key={p} type="button" aria-pressed={period === p} className={period === p ? 'primary' : undefined} onClick={() => choosePeriod(p)}>
              {t(`dash.period.${p}`)}
            </button>
          ))}
          <label>
            {t('dash.from')}
            <input type="date" value={range.from} onChange={(e) => chooseDate('from', e.target.value)} />
          </label>
          <label>
            {t('dash.to')}
            <input type="date" value={range.to} onChange={(e) => chooseDate('to', e.target.value)} />
          </label>
          <button type="button" onClick={refresh} aria-label={t('dash.refresh')} title={t('dash.refresh')}>
            ⟳
          </button>
          {!locked && !editing && (
            <button type="button" onClick={startEditing}>
              {t('dash.customize')}
            </button>
          )}
        </div>
      </header>

      {editing && (
        <div className="dash-customize" data-testid="dash-customize">
          <strong>{t('dash.customizing')}</strong>
          <span className="muted">{t('dash.customizeHint')}</span>
          <label>
            {t('dash.openOn')}
            <select value={editing.openOn} onChange={(e) => setEditing({ ...editing, openOn: openOnOf(e.target.value) ?? 'last' })}>
              {OPEN_ON.map((o) => (
                <option key={o} value={o}>
                  {t(o === 'last' ? 'dash.openOn.last' : `dash.period.${o}`)}
                </option>
              ))}
            </select>
          </label>
          <label>
            {t('dash.template')}
            <select value="" onChange={(e) => e.target.value && setEditing({ ...editing, layout: TEMPLATES[e.target.value as TemplateId] })}>
              <option value="" />
              {(Object.keys(TEMPLATES) as TemplateId[]).map((k) => (
                <option key={k} value={k}>
                  {t(`dash.template.${k}`)}
                </option>
              ))}
            </select>
          </label>
          <button type="button" onClick={cancel}>
            {t('dash.cancel')}
          </button>
          <button type="button" className="primary" onClick={finish}>
            {t('dash.done')}
          </button>
        </div>
      )}

      <div className={editing ? 'dash-body editing' : 'dash-body'}>
        <div className="dash-grid">
          {layout.length === 0 && (
            <p className="muted" data-testid="dash-empty">
              {t('dash.empty')}{' '}
              {!locked && !editing && (
                <button type="button" className="link" onClick={startEditing}>
                  {t('dash.customize')}
                </button>
              )}
            </p>
          )}
          {layout.map((entry, index) => {
            const info = blockInfo(entry.id);
            const name = t(`dash.block.${entry.id}`);
            const r = renderBlock(entry, context);
            const opens = r?.opens && !editing ? r.opens : undefined;
            return (
              <article
                key={entry.id}
                className={`dash-block ${info.kind}${added === entry.id ? ' added' : ''}`}
                style={{ gridColumn: `span ${span(entry)}` }}
                data-block={entry.id}
                data-testid="dash-block"
                draggable={!!editing}
                onDragStart={() => (dragged.current = entry.id)}
                onDragOver={(e) => editing && e.preventDefault()}
                onDrop={(e) => {
                  e.preventDefault();
                  if (dragged.current && dragged.current !== entry.id) add(dragged.current, entry.id);
                  dragged.current = null;
                }}
              >
                <header>
                  <h2>{opens ? <Link to={opens}>{name}</Link> : name}</h2>
                  {added === entry.id && <span className="dash-added">{t('dash.added')}</span>}
                  {editing && (
                    <button type="button" aria-label={t('dash.blockMenu', { name })} aria-expanded={menu === entry.id} onClick={() => setMenu(menu === entry.id ? null : entry.id)}>
                      ⋯
                    </button>
                  )}
                </header>
                {editing && menu === entry.id && (
                  <div className="dash-menu" role="menu" aria-label={t('dash.blockMenu', { name })}>
                    {info.kind === 'panel' && (
                      <label>
                        {t('dash.size')}
                        <select value={entry.size ?? info.size} onChange={(e) => patch(entry.id, { size: e.target.value === info.size ? undefined : (e.target.value as Entry['size']) })}>
                          {(['third', 'twoThirds', 'full'] as const).map((s) => (
                            <option key={s} value={s}>
                              {t(`dash.size.${s}`)}
                            </option>
                          ))}
                        </select>
                      </label>
                    )}
                    {entry.id === 'salesTrend' && (
                      <>
                        <label>
                          {t('dash.metric')}
                          <select
                            value={entry.metric ?? 'netRevenue'}
                            onChange={(e) => patch(entry.id, { metric: e.target.value === 'netRevenue' ? undefined : (e.target.value as Entry['metric']) })}
                          >
                            {(['netRevenue', 'margin', 'ticketCount'] as const).map((m) => (
                              <option key={m} value={m}>
                                {t(`dash.metric.${m}`)}
                              </option>
                            ))}
                          </select>
                        </label>
                        <label>
                          <input type="checkbox" checked={!!entry.compare} onChange={(e) => patch(entry.id, { compare: e.target.checked ? true : undefined })} />
                          {t('dash.compare')}
                        </label>
                      </>
                    )}
                    <button type="button" disabled={index === 0} onClick={() => edit((l) => moveEntry(l, entry.id, -1, (id) => blockAllowed(viewer, id)))}>
                      {t('dash.before')}
                    </button>
                    <button type="button" disabled={index === layout.length - 1} onClick={() => edit((l) => moveEntry(l, entry.id, 1, (id) => blockAllowed(viewer, id)))}>
                      {t('dash.after')}
                    </button>
                    <button
                      type="button"
                      onClick={() => {
                        edit((l) => l.filter((e) => e.id !== entry.id));
                        setMenu(null);
                      }}
                    >
                      {t('dash.hide')}
                    </button>
                  </div>
                )}
                {r === undefined ? (
                  <p className="muted">…</p>
                ) : (
                  <>
                    {r.value !== undefined && (
                      <p className={r.tone === 'bad' ? 'dash-value destructive' : 'dash-value'} data-testid="dash-value">
                        {r.value}
                      </p>
                    )}
                    {r.detail !== undefined && <p className="muted dash-detail">{r.detail}</p>}
                    {r.body}
                  </>
                )}
              </article>
            );
          })}
          {editing && (
            <div
              className="dash-drop-end"
              onDragOver={(e) => e.preventDefault()}
              onDrop={(e) => {
                e.preventDefault();
                if (dragged.current) add(dragged.current);
                dragged.current = null;
              }}
            >
              {t('dash.dropEnd')}
            </div>
          )}
        </div>
        {editing && (
          <aside className="dash-side" aria-label={t('dash.addBlock')}>
            <h2>{t('dash.addBlock')}</h2>
            {GROUPS.map((g) => (
              <div key={g}>
                <h3>{t(`dash.group.${g}`)}</h3>
                <ul>
                  {BLOCKS.filter((b) => b.group === g && blockAllowed(viewer, b.id)).map((b) => (
                    <li key={b.id} draggable={!shown.has(b.id)} onDragStart={() => (dragged.current = b.id)}>
                      <span>{t(`dash.block.${b.id}`)}</span>
                      {shown.has(b.id) ? (
                        <span className="muted">{t('dash.already')}</span>
                      ) : (
                        <button type="button" aria-label={`+ ${t(`dash.block.${b.id}`)}`} onClick={() => add(b.id)}>
                          +
                        </button>
                      )}
                    </li>
                  ))}
                </ul>
              </div>
            ))}
          </aside>
        )}
      </div>
    </section>
  );
}
