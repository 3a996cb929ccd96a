// Jobs that run beside the screens: the live-change relay, the mirrors of
// the settings document and the preference policy, the update notice and
// the automatic scale sender (its file and checks are in ./scales).
import { useEffect, useRef } from 'react';
import { useNavigate } from 'react-router-dom';
import { callCore, hasDesktopRuntime } from '../data/commands';
import { LiveChangeRelay, subscribeLive } from '../data/live_relay';
import { PAGE_EVENTS, onPageEvent, onStorageKey, sendPageEvent } from '../data/page_events';
import { entryRouteStore, policyStore, settingsStore } from '../data/runtime';
import { listen } from '../lib/ipc';
import { currentLanguage } from '../i18n/current_language';
import { translate } from '../i18n/translate';
import type { Product } from '../data/catalog_types';
import { showToast } from './Toasts';
import { useStoreProfile } from './StoreProfileProvider';
import { labelLayout, type ScaleDevice } from './scales/scale_file';
import { autoSendRun, failureReason, succeeded, type ScalePort, type SendResult, type SyncAnswer } from './scales/scale_send';

/** Starts with the application: "kr-live" becomes page events; every batch marks cached queries stale. */
export function useLiveRelay(onBatch: (domains: string[]) => void): void {
  useEffect(() => {
    if (!hasDesktopRuntime()) return;
    const relay = new LiveChangeRelay(listen, onBatch);
    relay.start();
    return () => relay.dispose();
  }, [onBatch]);
}

/**
 * Mirrors the settings document ("kr-settings") from app_settings into local
 * storage, without undoing this page's own newer saves.
 */
export function SettingsDocumentMirror() {
  useEffect(() => {
    void settingsStore.ensureLoaded();
    const stops = [
      subscribeLive(['settings'], () => void settingsStore.reload()),
      onStorageKey((k) => k === 'kr-settings', () => sendPageEvent(PAGE_EVENTS.settingsUpdated)),
    ];
    return () => stops.forEach((s) => s());
  }, []);
  return null;
}

/** Keeps the shop's preference policy and entry order mirrored from mount on. */
export function PolicyMirror() {
  useEffect(() => {
    void policyStore.load();
    void entryRouteStore.load();
    return subscribeLive(['settings'], () => {
      void policyStore.load();
      void entryRouteStore.load();
    });
  }, []);
  return null;
}

const FIRST_CHECK_MS = 120_000;
const CHECK_EVERY_MS = 21_600_000;

/** Announces an available update once per version. */
export function UpdateNotice() {
  const navigate = useNavigate();
  const announced = useRef<string | undefined>();
  useEffect(() => {
    const check = async () => {
      try {
        const answer = await callCore<{ available?: boolean; version?: string }>('app_update_check');
        if (!answer?.available || !answer.version || announced.current === answer.version) return;
        announced.current = answer.version;
        const lang = currentLanguage();
        showToast({
          title: translate('update.title', undefined, lang),
          description: translate('update.text', { version: answer.version }, lang),
          action: { label: translate('update.action', undefined, lang), onClick: () => navigate('/settings?section=updates') },
        });
      } catch {
        // update checks fail silently
      }
    };
    const first = setTimeout(() => void check(), FIRST_CHECK_MS);
    const every = setInterval(() => void check(), CHECK_EVERY_MS);
    return () => {
      clearTimeout(first);
      clearInterval(every);
    };
  }, [navigate]);
  return null;
}

const SCALE_FIRST_RUN_MS = 15_000;
const SCALE_AFTER_CHANGE_MS = 3_000;
const SCALE_RETRY_MS = 120_000;

export const scalePort: ScalePort = {
  settingsGet: (key) => callCore('settings_get', { key }),
  settingsSave: (key, value) => callCore('settings_save', { key, value }),
  syncPlu: (request) => callCore<SyncAnswer>('scale_sync_plu', { request }),
  getProducts: async () => {
    const list = await callCore<Product[]>('get_products');
    return Array.isArray(list) ? list : [];
  },
};

function announce(device: ScaleDevice, result: SendResult, warned: Set<string>): void {
  const lang = currentLanguage();
  if (succeeded(result)) {
    warned.delete(device.id);
    showToast({
      title: translate('scaleSender.sentTitle', undefined, lang),
      description: translate('scaleSender.sentText', { name: device.name, count: result.recordCount }, lang),
    });
    return;
  }
  if (warned.has(device.id)) return;
  warned.add(device.id);
  const why = failureReason(result);
  const reason =
    why.kind === 'unreachable'
      ? translate('scaleSender.unreachable', undefined, lang)
      : why.kind === 'keys'
        ? translate('scaleSender.keysFailed', undefined, lang) + (why.message ? ` (${why.message})` : '')
        : why.message;
  showToast({
    title: translate('scaleSender.failedTitle', undefined, lang),
    description: translate('scaleSender.failedText', { name: device.name, reason }, lang),
    variant: 'destructive',
  });
}

/**
 * Keeps label scales up to date with the catalogue: after start and after
 * every catalogue or stock change it sends the file again to the scales that
 * were once sent one by hand and whose file changed. Never two runs at once.
 */
export function ScaleSender() {
  const { profile } = useStoreProfile();
  const layout = useRef(labelLayout(profile.modules['weighted-goods']));
  layout.current = labelLayout(profile.modules['weighted-goods']);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let running = false;
    let askedDuringRun = false;
    // Devices already warned about, until they succeed again.
    const warned = new Set<string>();
    const schedule = (ms: number) => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => void run(), ms);
    };
    const run = async () => {
      timer = undefined;
      if (running) {
        askedDuringRun = true;
        return;
      }
      running = true;
      let failed = false;
      try {
        const outcome = await autoSendRun(scalePort, layout.current);
        for (const { device, result } of outcome.sent) {
          if (!succeeded(result)) failed = true;
          announce(device, result, warned);
        }
      } catch {
        // failures other than the scales' own answers are ignored
      } finally {
        running = false;
      }
      if (askedDuringRun) {
        askedDuringRun = false;
        schedule(SCALE_AFTER_CHANGE_MS);
      } else if (failed) schedule(SCALE_RETRY_MS);
    };
    schedule(SCALE_FIRST_RUN_MS);
    const later = () => {
      if (running) askedDuringRun = true;
      else schedule(SCALE_AFTER_CHANGE_MS);
    };
    const stops = [onPageEvent(PAGE_EVENTS.productsUpdated, later), listen('inventory-update', later)];
    return () => {
      if (timer) clearTimeout(timer);
      stops.forEach((s) => s());
    };
  }, []);
  return null;
}
