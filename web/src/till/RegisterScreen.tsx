// The till screen: six carts, the action buttons, the totals, and the
// dialogs of payment, cash, drawer, day and handover. It is blocked until
// the register has an open day and no pending handover. Its parts live in
// ./register: the cart's editing, the payment, the session and the keys.
import { useEffect, useMemo, useState } from 'react';
import { readSettingsDoc } from '../data/runtime';
import { useT } from '../i18n/LanguageProvider';
import { useRegisterBinding } from '../shell/RegisterBindingProvider';
import { useTillUser } from '../signin/UserStoreProvider';
import { hotKeys } from './actions';
import {
  detachSource,
  switchCart,
} from './cart/carts';
import { CART_NUMBERS } from './cart/cart_types';
import { UnreadStateBanner } from './cart/UnreadStateBanner';
import {
  buildCatalogueRows,
  CataloguePane,
  PaneResizer,
  readPaneWidth,
  type FacetChoice,
  MultiplierBadge,
  ProductLookup,
  readQuickKeyPages,
  readQuickKeys,
} from './input';
import './till.css';
import { readTillLayout, tillAppearance } from './till_layout';
import { isWeighed } from './quantities';
import { readJson } from '../data/storage';
import { ActionsPane } from './register/ActionsPane';
import { CartPane } from './register/CartPane';
import { useTillKeys } from './register/keys';
import { SessionDialogs, sessionStart, TillHeader, useSignOut } from './register/session';
import { TillDialogs } from './register/TillDialogs';
import { useTillSession } from './register/till_session';

export default function RegisterScreen() {
  const { binding } = useRegisterBinding();
  const user = useTillUser();
  const registerId = String(binding?.registerId ?? binding?.id ?? '');
  if (!user || registerId === '') return null;
  return <Till key={`${registerId}|${user.id}`} registerId={registerId} user={user} />;
}

function Till({ registerId, user }: { registerId: string; user: { id: string; name: string; role: string } }) {
  const { t, dir } = useT();
  const settings = readSettingsDoc();
  const appearance = tillAppearance(settings.appearance, readJson(`kr-appearance:${user.id}`));
  const layout = useMemo(() => readTillLayout(appearance), [JSON.stringify(appearance ?? null)]);
  const hasCatalogue = layout.pieces.has('catalogue');
  const session = useTillSession({ registerId, user, hasCatalogue, lookupWhileLoading: true });
  const { permissions, owner, protocol, cash, carts, cart, customer, totals, dialog, setDialog, lastChange, feeds } = session;
  const { search, setSearch, locked, setLocked, list, listById, codeMap, searchIndex, editing, payment, sounds, lastUnknown, regroupRef } = session;
  const { till, update } = carts;
  const panelsLocked = settings.lockRegisterPanels === true;
  const [catalogueWidth, setCatalogueWidth] = useState(() => readPaneWidth('catalogue', user.id));
  const [actionsWidth, setActionsWidth] = useState(() => readPaneWidth('actions', user.id));
  const [catalogueSeed, setCatalogueSeed] = useState<{ char: string; n: number } | null>(null);
  const quickKeys = useMemo(() => readQuickKeys(settings.quickKeys), [settings.quickKeys]);
  const quickPages = useMemo(() => readQuickKeyPages(settings.quickKeyPages), [settings.quickKeyPages]);
  const [quickPage, setQuickPage] = useState(() =>
    typeof settings.activeQuickKeyPageId === 'string' ? settings.activeQuickKeyPageId : 'main',
  );
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const tick = setInterval(() => setNow(new Date()), 1_000);
    return () => clearInterval(tick);
  }, []);
  const keys = useMemo(() => hotKeys(settings.customHotkeys as Record<string, unknown> | undefined), [settings.customHotkeys]);
  const hidden = new Set(Array.isArray(settings.hiddenActions) ? (settings.hiddenActions as string[]) : []);

  const catalogueRows = useMemo(() => (hasCatalogue ? buildCatalogueRows(list) : []), [hasCatalogue, list]);
  const facets = useMemo(() => {
    if (!hasCatalogue) return undefined;
    const family = new Map<string, string>();
    const brand = new Set<string>();
    const supplier = new Set<string>();
    const tag = new Set<string>();
    for (const p of list) {
      if (p.familyId) family.set(p.familyId, p.category || p.familyId);
      if (p.brand?.trim()) brand.add(p.brand);
      if (p.supplier?.trim()) supplier.add(p.supplier);
      for (const x of p.tags ?? []) if (x.trim()) tag.add(x);
    }
    const sorted = (xs: Iterable<[string, string]>): FacetChoice[] =>
      [...xs].map(([value, label]) => ({ value, label })).sort((a, b) => a.label.localeCompare(b.label));
    const same = (xs: Set<string>) => sorted([...xs].map((x) => [x, x] as [string, string]));
    return { family: sorted(family), brand: same(brand), supplier: same(supplier), tag: same(tag) };
  }, [hasCatalogue, list]);
  const { addProduct } = editing;
  const { scanned, picked, quickKey, saveQuickSetup, run, openLineMenu, chooseLineEntry, multiplier } = useTillKeys(session, {
    quickKeys,
    quickPage,
    hotKeys: keys,
    setCatalogueSeed,
  });
  const signOut = useSignOut();
  const selected = cart.lines.find((l) => l.id === cart.selectedId);
  const disabled = session.blocked;

  return (
    <div
      className={`till${hasCatalogue ? ' till-with-catalogue' : ''}`}
      dir={dir}
      data-testid="till"
      data-blocked={disabled ? 'true' : 'false'}
      style={{ ['--till-catalogue-w' as string]: `${catalogueWidth}px`, ['--till-actions-w' as string]: `${actionsWidth}px` }}
    >
      <TillHeader user={user} protocol={protocol} now={now} onConnectPhone={() => setDialog({ kind: 'phone' })} signOut={signOut} />

      {hasCatalogue && (
        <>
          <aside className="till-catalogue">
            <CataloguePane
              rows={catalogueRows}
              disabled={disabled}
              facets={facets}
              seed={catalogueSeed}
              onCode={(code) => void scanned(code)}
              onPick={(pick) => {
                // A quantity typed before the name ("1,5*") is the weight; else the weight is asked.
                if (pick.quantity === 1 && pick.packVariantIndex === null && isWeighed(pick.product))
                  setDialog({ kind: 'weighed', product: pick.product });
                else addProduct(pick.product, pick.quantity, pick.packVariantIndex, pick.code, pick.quantity !== 1);
              }}
            />
          </aside>
          <div className="till-catalogue-resizer">
            <PaneResizer piece="catalogue" width={catalogueWidth} userId={user.id} locked={panelsLocked} onWidth={setCatalogueWidth} />
          </div>
        </>
      )}

      <UnreadStateBanner unread={carts.unread} readAgain={carts.readAgain} />
      {carts.restored && (
        <div className="till-banner" role="status" data-testid="restored-banner">
          <strong>{t('till.restored.title')}</strong>{' '}
          {t('till.restored.count', { count: carts.restored.count, time: sessionStart(carts.restored.updatedAt) })} ·{' '}
          {t('till.restored.text')}
          <button type="button" aria-label={t('common.close')} onClick={() => carts.setRestored(null)}>
            ×
          </button>
        </div>
      )}

      {(cart.source?.kind === 'proforma' || cart.source?.kind === 'order') && (
        <div className="till-banner" role="status" data-testid="document-banner">
          {t(cart.source.kind === 'order' ? 'journal.docs.banner.order' : 'journal.docs.banner.proforma', { id: cart.source.label })}{' '}
          <button type="button" onClick={() => update((tl) => detachSource(tl, tl.active))}>
            {t('journal.docs.detach')}
          </button>
        </div>
      )}
      {cart.source?.kind === 'repair' && (
        <div className="till-banner" role="status" data-testid="repair-banner">
          {t('till.repair.banner', { number: cart.source.label })}
        </div>
      )}

      <nav className="till-tabs" aria-label={t('till.cartTabs')} data-tour="register.cart-tabs">
        {CART_NUMBERS.map((n) => (
          <button
            key={n}
            type="button"
            className={n === till.active ? 'primary' : ''}
            onClick={() => update((tl) => switchCart(tl, n))}
            data-testid={`cart-tab-${n}`}
            data-tour={`register.cart-tab-${n}`}
          >
            {till.assignedClients[n]?.name ?? t('till.client', { number: n })}
            {n !== till.active && till.carts[n].lines.length > 0 ? ' •' : ''}
          </button>
        ))}
      </nav>

      {search ? (
        <ProductLookup
          index={searchIndex}
          codeMap={codeMap}
          view={layout.searchResults}
          disabled={disabled}
          initialText={search.initial}
          autoFocus
          onPick={picked}
          onCode={(code) => {
            setSearch(null);
            void scanned(code);
          }}
          onClose={() => setSearch(null)}
        />
      ) : (
        <input
          className="till-search"
          disabled={disabled}
          readOnly
          placeholder={disabled ? t('till.disabledHint') : t('till.search')}
          onFocus={() => !disabled && setSearch({ initial: '' })}
          data-testid="till-search"
        />
      )}
      <MultiplierBadge multiplier={multiplier} />

      <CartPane
        settings={settings}
        permissions={permissions}
        cart={cart}
        till={till}
        totals={totals}
        layout={layout}
        listById={listById}
        disabled={disabled}
        lastChange={lastChange}
        openingFloat={protocol.shift?.openingFloat ?? 0}
        update={update}
        setDialog={setDialog}
        openLineMenu={openLineMenu}
      />

      <ActionsPane
        user={user}
        permissions={permissions}
        layout={layout}
        listById={listById}
        disabled={disabled}
        paying={payment.paying}
        panelsLocked={panelsLocked}
        actionsWidth={actionsWidth}
        setActionsWidth={setActionsWidth}
        hidden={hidden}
        quickPages={quickPages}
        quickPage={quickPage}
        setQuickPage={setQuickPage}
        quickKeys={quickKeys}
        quickKey={quickKey}
        saveQuickSetup={saveQuickSetup}
        setSearch={setSearch}
        run={run}
      />

      <SessionDialogs
        user={user}
        registerId={registerId}
        protocol={protocol}
        cash={cash}
        permissions={permissions}
        setDialog={setDialog}
        signOut={signOut}
      />

      <TillDialogs
        user={user}
        owner={owner}
        protocol={protocol}
        carts={carts}
        cash={cash}
        permissions={permissions}
        dialog={dialog}
        setDialog={setDialog}
        totals={totals}
        selected={selected}
        customer={customer}
        feeds={feeds}
        list={list}
        listById={listById}
        codeMap={codeMap}
        sounds={sounds}
        lastUnknown={lastUnknown}
        locked={locked}
        setLocked={setLocked}
        editing={editing}
        paying={payment}
        chooseLineEntry={chooseLineEntry}
        regroupRef={regroupRef}
      />
    </div>
  );
}
