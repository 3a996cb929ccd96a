// What the till follows besides its carts: the catalogue, the sales rules,
// price lists, loose-sale values, unit tracking, the scale keypad, the
// service plans and the sales options, each read again when it changes.
import { useCallback, useEffect, useRef, useState } from 'react';
import { callCore } from '../../data/commands';
import type { Product } from '../../data/catalog_types';
import { subscribeLive } from '../../data/live_relay';
import { logFailure } from '../../data/log';
import { readKeypadLayout } from '../input';
import {
  readLooseValues,
  readPriceLists,
  readSalesRules,
  type PriceList,
  type SalesRules,
} from '../pricing';
import { catalogueCache } from '../../products/catalogue_cache';
import { readServicePlans, SERVICE_PLANS_KEY, type ServicePlan } from '../services/service_plans';
import { readTrackedProducts } from '../services/serials';

export 
interface PosOptions {
  skipQuickSaleConfirm: boolean;
  financialOnlyMode: boolean;
  allowNegativeStock: boolean;
  confirmSalesWithoutStock: boolean;
  weightedAveragePricing: boolean;
  enableStampDuty: boolean;
}
const DEFAULT_OPTIONS: PosOptions = {
  skipQuickSaleConfirm: false,
  financialOnlyMode: false,
  allowNegativeStock: true,
  confirmSalesWithoutStock: false,
  weightedAveragePricing: false,
  enableStampDuty: false,
};
const OPTIONS_POLL_MS = 15_000;
const SALES_RULES_KEY = 'sales-rules-v1';
export const LOOSE_VALUES_KEY = 'loose-sale-values-v1';
const UNIT_TRACKING_KEY = 'unit-tracking-v1';
const SCALE_KEYPAD_KEY = 'scale.keypad';

/** Product id → warranty months (0 to 120) of the unit-tracking rule set. */
function readWarranties(raw: unknown): Record<string, number> {
  const out: Record<string, number> = {};
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return out;
  for (const [id, rule] of Object.entries(raw as Record<string, unknown>)) {
    const months = Number((rule as { warrantyMonths?: unknown } | null)?.warrantyMonths);
    if (Number.isFinite(months) && months > 0) out[id] = Math.min(120, Math.floor(months));
  }
  return out;
}

export function useTillFeeds() {
  const [catalogue, setCatalogue] = useState<readonly Product[]>(() => catalogueCache().products);
  const [rules, setRules] = useState<SalesRules>(() => readSalesRules(null));
  const [priceLists, setPriceLists] = useState<PriceList[]>([]);
  const [keypad, setKeypad] = useState(() => readKeypadLayout(null));
  const [looseValues, setLooseValues] = useState<Record<string, number>>({});
  const [warranties, setWarranties] = useState<Record<string, number>>({});
  const [tracked, setTracked] = useState<Set<string>>(() => new Set());
  const [servicePlans, setServicePlans] = useState<Map<string, ServicePlan>>(() => new Map());
  const options = useRef<PosOptions>(DEFAULT_OPTIONS);
  const [stampEnabled, setStampEnabled] = useState(false);

  // ---- Data the till follows ----------------------------------------------------
  useEffect(() => {
    // The window's shared catalogue: read whole once, then only what changed.
    const cache = catalogueCache();
    const stopCatalogue = cache.subscribe(() => setCatalogue(cache.products));
    cache.ensureLoaded().then(setCatalogue, (failure) => logFailure('till catalogue load failed', failure));
    const loadRules = () =>
      callCore('settings_get', { key: SALES_RULES_KEY }).then(
        (value) => setRules(readSalesRules(value)),
        (failure) => logFailure('sales rules load failed', failure),
      );
    const loadLists = () =>
      callCore('get_price_lists').then(
        (value) => setPriceLists(readPriceLists(value)),
        (failure) => logFailure('price lists load failed', failure),
      );
    const loadLoose = () =>
      callCore('settings_get', { key: LOOSE_VALUES_KEY }).then(
        (value) => setLooseValues(readLooseValues(value)),
        (failure) => logFailure('loose values load failed', failure),
      );
    const loadTracking = () =>
      callCore('settings_get', { key: UNIT_TRACKING_KEY }).then(
        (value) => {
          setWarranties(readWarranties(value));
          setTracked(readTrackedProducts(value));
        },
        (failure) => logFailure('unit tracking load failed', failure),
      );
    const loadKeypad = () =>
      callCore('settings_get', { key: SCALE_KEYPAD_KEY }).then(
        (value) => setKeypad(readKeypadLayout(value)),
        (failure) => logFailure('scale keypad layout load failed', failure),
      );
    void loadKeypad();
    const loadPlans = () =>
      callCore('settings_get', { key: SERVICE_PLANS_KEY }).then(
        (value) => setServicePlans(readServicePlans(value)),
        (failure) => logFailure('service plans load failed', failure),
      );
    void loadPlans();
    const onPlans = (e: Event) => setServicePlans(readServicePlans((e as CustomEvent).detail));
    window.addEventListener('kr-service-plans-updated', onPlans);
    void loadRules();
    void loadLists();
    void loadLoose();
    void loadTracking();
    const onTracking = (e: Event) => {
      setWarranties(readWarranties((e as CustomEvent).detail));
      setTracked(readTrackedProducts((e as CustomEvent).detail));
    };
    window.addEventListener('kr-unit-tracking-updated', onTracking);
    const onRules = (e: Event) => setRules(readSalesRules((e as CustomEvent).detail));
    window.addEventListener('kr-sales-rules-updated', onRules);
    const stops = [
      subscribeLive(['products'], () => {
        cache.requestRefresh();
        void loadLists();
      }),
      subscribeLive(['settings'], () => {
        void loadRules();
        void loadLoose();
        void loadTracking();
        void loadPlans();
        void loadKeypad();
      }),
    ];
    return () => {
      window.removeEventListener('kr-sales-rules-updated', onRules);
      window.removeEventListener('kr-unit-tracking-updated', onTracking);
      window.removeEventListener('kr-service-plans-updated', onPlans);
      stops.forEach((stop) => stop());
      stopCatalogue();
    };
  }, []);

  const readOptions = useCallback(async () => {
    try {
      const o = await callCore<Partial<PosOptions>>('pos_options_get');
      options.current = { ...DEFAULT_OPTIONS, ...(o ?? {}) };
      setStampEnabled(options.current.enableStampDuty);
    } catch (failure) {
      logFailure('sales options poll failed', failure);
    }
    return options.current;
  }, []);
  useEffect(() => {
    void readOptions();
    const timer = setInterval(() => void readOptions(), OPTIONS_POLL_MS);
    const onEvent = (e: Event) => {
      const detail = (e as CustomEvent<Partial<PosOptions>>).detail;
      if (detail && typeof detail === 'object') {
        options.current = { ...options.current, ...detail };
        setStampEnabled(options.current.enableStampDuty);
      }
    };
    window.addEventListener('kr-pos-options-updated', onEvent);
    const stop = subscribeLive(['settings'], () => void readOptions());
    return () => {
      clearInterval(timer);
      window.removeEventListener('kr-pos-options-updated', onEvent);
      stop();
    };
  }, [readOptions]);

  return { catalogue, rules, priceLists, keypad, looseValues, setLooseValues, warranties, tracked, servicePlans, setServicePlans, options, stampEnabled, readOptions };
}
