// The morning reminder: each time the app goes to the background with the
// reminder wanted and the catalogue loaded, one notice is scheduled for the
// next 8:00 telling what is out, what is under its threshold and which
// batches are to be sold soon; with nothing to tell, any notice is cancelled.
import { useEffect, useRef } from 'react';
import { callCore } from '../../data/commands';
import { logEntry } from '../../data/log';
import { useT } from '../../i18n/LanguageProvider';
import type { Product } from '../../data/catalog_types';
import { catalogueCache } from '../../products/catalogue_cache';
import { loadBatches } from '../../stock/stock_data';
import { localDay, type Batch } from '../../stock/stock_rules';
import { phoneAlerts } from '../catalogue/catalogue_rules';
import { readPrefs } from '../kit/prefs';
import { useShopName } from '../kit/shop';
import { minutesUntilEight, reminderParts } from './settings_rules';

export const NOTICE_CHANNEL = 'Stock et péremptions';

export interface ReminderDeps {
  wanted: () => boolean;
  /** The catalogue once loaded, else nothing. */
  products: () => readonly Product[] | undefined;
  batches: () => Promise<readonly Batch[]>;
  invoke: (name: string, args?: Record<string, unknown>) => Promise<unknown>;
}

const onThisPhone: ReminderDeps = {
  wanted: () => readPrefs().morningNotice,
  products: () => {
    const cache = catalogueCache();
    return cache.status === 'ready' ? cache.products : undefined;
  },
  batches: loadBatches,
  invoke: (name, args) => callCore(name, args),
};

export async function scheduleMorningReminder(
  shopName: string,
  t: (key: string, values?: Record<string, unknown>) => string,
  now: Date = new Date(),
  deps: ReminderDeps = onThisPhone,
): Promise<void> {
  if (!deps.wanted()) return;
  const products = deps.products();
  if (!products) return;
  const parts = reminderParts(phoneAlerts(products, await deps.batches(), localDay(now)));
  if (parts.length === 0) {
    await deps.invoke('phone_notice_cancel');
    return;
  }
  await deps.invoke('phone_notice_schedule', {
    title: shopName && shopName !== 'KR' ? shopName : t('pset.notice.title'),
    text: parts.map(([key, values]) => t(key, values)).join(' · '),
    channel: NOTICE_CHANNEL,
    delayMinutes: minutesUntilEight(now),
  });
}

export function useMorningReminder(): void {
  const { t } = useT();
  const shopName = useShopName();
  const latest = useRef({ t, shopName });
  latest.current = { t, shopName };
  useEffect(() => {
    const away = () => {
      if (document.visibilityState !== 'hidden') return;
      scheduleMorningReminder(latest.current.shopName, latest.current.t).catch((error: unknown) =>
        logEntry('warn', '[phone] leaving the morning reminder failed', { error: String(error) }),
      );
    };
    document.addEventListener('visibilitychange', away);
    return () => document.removeEventListener('visibilitychange', away);
  }, []);
}
