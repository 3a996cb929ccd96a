// What every till screen (the PC's, the console's) works from: the register's
// day and session, its drawer, its six carts, the catalogue priced by the
// offers in force, the code map a scan is read against, the customer's
// prices, the dialogs, and the cart's editing and payment built on them. A
// screen takes this one session and adds only what is its own (its layout,
// its quick keys, its command line).
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { readSettingsDoc } from '../../data/runtime';
import { readKey, removeKey, writeKey } from '../../data/storage';
import { perWindowKey } from '../../data/window_label';
import { catalogueCache } from '../../products/catalogue_cache';
import { getPermissions, type Permissions } from '../../shell/permissions';
import { useRegisterBindingRecovery } from '../../shell/RegisterBindingProvider';
import { useStoreProfile } from '../../shell/StoreProfileProvider';
import { useUserStore } from '../../signin/UserStoreProvider';
import { activeCart } from '../cart/carts';
import type { CartItem } from '../cart/cart_types';
import { useTillCarts } from '../cart/useTillCarts';
import { useDrawerCash } from '../drawer/useDrawerCash';
import { buildCodeMap, buildSearchIndex, scaleRuleFromProfile } from '../input';
import { lookUpCodeInCore } from '../input/code_lookup';
import { applyPriceTier, cartTotals, priceListPrices, regroupQuantityOffers, useTillPricing } from '../pricing';
import { useTillProtocol } from '../protocol/useTillProtocol';
import { useCartEditing } from './cart_editing';
import { useCheckout } from './checkout';
import type { Dialog } from './dialog_state';
import { repricedByRules } from './rules_reprice';
import { useTillFeeds } from './feeds';

const LOCK_KEY = 'kr-till-locked';

export interface TillSessionOptions {
  registerId: string;
  user: { id: string; name: string; role: string };
  /** Whether the screen shows a catalogue pane (the payment refreshes it). */
  hasCatalogue: boolean;
  /** Whether a code the map does not hold yet is asked of the core while the catalogue arrives. */
  lookupWhileLoading: boolean;
}

export function useTillSession({ registerId, user, hasCatalogue, lookupWhileLoading }: TillSessionOptions) {
  const store = useUserStore();
  const permissions: Permissions = useMemo(() => getPermissions(store.currentUser), [store.currentUser]);
  const owner = useMemo(() => ({ id: user.id, name: user.name }), [user.id, user.name]);

  const cashReload = useRef<() => void>(() => {});
  const protocol = useTillProtocol({ registerId, user: owner, onCashChanged: () => cashReload.current() });
  const cash = useDrawerCash(registerId, protocol.businessDate, protocol.session?.id ?? null);
  cashReload.current = cash.reload;
  // A save refused because the window was bound to another register since:
  // the binding read again gives the screen the new register, whose till
  // opens on that register's own state (the old one keeps its carts held).
  const { refresh: refreshBinding } = useRegisterBindingRecovery();
  const carts = useTillCarts(registerId, owner, refreshBinding);
  const { till, update } = carts;
  const cart = activeCart(till);
  const customer = till.assignedClients[till.active];
  const totals = cartTotals(cart.lines, till.discount, customer?.vatRate);
  const { profile } = useStoreProfile();

  const [dialog, setDialog] = useState<Dialog | null>(null);
  // The change of the last cash sale, shown large until the next article.
  const [lastChange, setLastChange] = useState<number | null>(null);
  const settings = readSettingsDoc();
  const feeds = useTillFeeds();
  const { catalogue, rules, priceLists, tracked, warranties, servicePlans, setServicePlans, options, readOptions } = feeds;
  // `assignSlot`: the search picks the product of that quick key instead of adding it.
  const [search, setSearch] = useState<{ initial: string; assignSlot?: number } | null>(null);
  // A locked till stays locked when its window is reloaded or opened again:
  // only a manager's passkey ends the lock.
  const [locked, setLockedState] = useState(() => readKey(perWindowKey(LOCK_KEY)) === '1');
  const setLocked = useCallback((on: boolean) => {
    if (on) writeKey(perWindowKey(LOCK_KEY), '1');
    else removeKey(perWindowKey(LOCK_KEY));
    setLockedState(on);
  }, []);
  // The settings document is read on each render; a write of the till's own
  // (quick keys) bumps this so the screen shows it at once.
  const [, setSettingsTick] = useState(0);
  const lastUnknown = useRef('');

  // The till's list follows the offers in force, checked every 30 s.
  const { products: list, productsById: listById, offers, inForce } = useTillPricing(catalogue, rules);
  // Until the whole catalogue has arrived, a code the map does not hold yet is
  // asked of the core: the till sells from the moment it is shown.
  const askCore = useCallback(
    (code: string) => (catalogueCache().status === 'ready' ? Promise.resolve(null) : lookUpCodeInCore(code, inForce)),
    [inForce],
  );
  const lookupCode = lookupWhileLoading ? askCore : undefined;
  const codeMap = useMemo(() => buildCodeMap(list, tracked), [list, tracked]);
  const searchIndex = useMemo(() => buildSearchIndex(list), [list]);
  const customerPrices = useMemo(() => priceListPrices(priceLists, customer?.id, protocol.businessDate), [priceLists, customer?.id, protocol.businessDate]);
  const scaleRule = useMemo(() => scaleRuleFromProfile(profile), [profile]);
  const sounds = settings.registerSounds !== false;
  const regroup = useCallback(
    (lines: CartItem[]) => regroupQuantityOffers(lines.map(applyPriceTier), offers, profile.defaults.currency),
    [offers, profile.defaults.currency],
  );
  const trackedRef = useRef(tracked);
  trackedRef.current = tracked;
  const servicePlansRef = useRef(servicePlans);
  servicePlansRef.current = servicePlans;
  const warrantiesRef = useRef(warranties);
  warrantiesRef.current = warranties;
  const regroupRef = useRef(regroup);
  regroupRef.current = regroup;

  // Offers, catalogue prices, the customer or the day changed: the active
  // cart is priced again, once a checkout sent under its attempt id is
  // settled or the person changed the cart. A cart taken up again is priced
  // too: an offer may have ended while it waited. So is one restored or taken
  // over from another register, whose prices were set there, maybe before a
  // price changed.
  const attemptId = cart.attemptId;
  const activeNumber = till.active;
  const replacements = carts.replacements;
  useEffect(() => {
    update((tl) => repricedByRules(tl, listById, customerPrices, regroupRef.current));
  }, [listById, customerPrices, update, attemptId, activeNumber, replacements]);

  // Blocked also until the register's stored carts are read: the till's
  // changes could not be saved without writing over them.
  const blocked = protocol.blocked || !carts.loaded;

  const base = {
    registerId,
    user,
    owner,
    permissions,
    protocol,
    blocked,
    cash,
    carts,
    cart,
    customer,
    totals,
    dialog,
    setDialog,
    lastChange,
    setLastChange,
    feeds,
    catalogue,
    options,
    readOptions,
    setServicePlans,
    search,
    setSearch,
    locked,
    setLocked,
    setSettingsTick,
    lastUnknown,
    list,
    listById,
    lookupCode,
    codeMap,
    searchIndex,
    customerPrices,
    scaleRule,
    sounds,
    trackedRef,
    servicePlansRef,
    warrantiesRef,
    regroupRef,
    hasCatalogue,
  };
  const editing = useCartEditing(base);
  const payment = useCheckout(base);
  return { ...base, editing, payment };
}

export type TillSession = ReturnType<typeof useTillSession>;
