// The morning reminder: each time the app goes to the background with the
// reminder wanted and the catalogue loaded, one notice is scheduled for the
// next 8:00 telling what is out, what is under its threshold and which
// batches are to be sold soon; with nothing to tell, any notice is cancelled.
import { useEffect, useRef } from 'react';
import { callCore } from '../../data/commands';
import { logEntry } from '../../data/log';
import { useT } from '../../i18n/LanguageProvider';
import { catalogueCache } from '../../products/catalogue_cache';
import { loadBatches } from '../../stock/stock_data';
import { localDay } from '../../stock/stock_rules';
import { phoneAlerts } from '../catalogue/catalogue_rules';
import { readPrefs } from '../kit/prefs';
import { useShopName } from '../kit/shop';
import { minutesUntilEight, reminderParts } from './settings_rules';

export const NOTICE_CHANNEL = 'Stock et péremptions';

export async function scheduleMorningReminder(shopName: string, t: (key: string, values?: Record<string, unknown>) => string, now: Date = new Date()): Promise<void> {
  if (!readPrefs().morningNotice) return;
  const cache = catalogueCache();
  if (cache.status !== 'ready') return;
  const alerts = phoneAlerts(cache.products, await loadBatches(), localDay(now));
  const parts = reminderParts(alerts);
  if (parts.length === 0) {
    await callCore('phone_notice_cancel');
    return;
  }
  await callCore('phone_notice_schedule', {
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
