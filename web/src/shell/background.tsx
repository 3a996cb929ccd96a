// Jobs that run beside the screens: the live-change relay, the mirrors of
// the settings document and the preference policy, the update notice and
// the automatic scale sender.
import { useEffect, useRef } from 'react';
import { useNavigate } from 'react-router-dom';
import { callCore, hasDesktopRuntime } from '../data/commands';
import { LiveChangeRelay, subscribeLive } from '../data/live_relay';
import { PAGE_EVENTS, onPageEvent, onStorageKey, sendPageEvent } from '../data/page_events';
import { policyStore } from '../data/runtime';
import { readKey, removeKey, writeKey } from '../data/storage';
import { listen } from '../lib/ipc';
import { currentLanguage } from '../i18n/current_language';
import { translate } from '../i18n/translate';
import { showToast } from './Toasts';

/** Starts with the application: "kr-live" becomes page events; every batch marks cached queries stale. */
export function useLiveRelay(onBatch: (domains: string[]) => void): void {
  useEffect(() => {
    if (!hasDesktopRuntime()) return;
    const relay = new LiveChangeRelay(listen, onBatch);
    relay.start();
    return () => relay.dispose();
  }, [onBatch]);
}

/** Mirrors the settings document ("kr-settings") from app_settings into local storage. */
export function SettingsDocumentMirror() {
  useEffect(() => {
    const load = async () => {
      let value: unknown;
      try {
        value = await callCore('settings_get', { key: 'kr-settings' });
      } catch {
        return;
      }
      const before = readKey('kr-settings');
      const text = value && typeof value === 'object' ? JSON.stringify(value) : null;
      if (text === before) return;
      if (text === null) removeKey('kr-settings');
      else writeKey('kr-settings', text);
      sendPageEvent(PAGE_EVENTS.settingsUpdated);
    };
    void load();
    const stops = [
      subscribeLive(['settings'], () => void load()),
      onStorageKey((k) => k === 'kr-settings', () => sendPageEvent(PAGE_EVENTS.settingsUpdated)),
    ];
    return () => stops.forEach((s) => s());
  }, []);
  return null;
}

/** Keeps the shop's preference policy mirrored from mount on. */
export function PolicyMirror() {
  useEffect(() => {
    void policyStore.load();
    return subscribeLive(['settings'], () => void policyStore.load());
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

/**
 * Keeps label scales up to date with the catalogue. It does nothing unless
 * an enabled device has already been sent a file; the file itself and its
 * checks belong to the scales screen, which registers them here.
 */
export interface ScaleJob {
  run: () => Promise<{ failed: boolean }>;
}
let scaleJob: ScaleJob | undefined;
export function registerScaleJob(job: ScaleJob | undefined): void {
  scaleJob = job;
}

export function ScaleSender() {
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let running = false;
    let askedDuringRun = false;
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
        const [devices, sent] = await Promise.all([
          callCore<unknown>('settings_get', { key: 'scale.devices' }),
          callCore<unknown>('settings_get', { key: 'scale.sent' }),
        ]);
        const list = Array.isArray(devices) ? (devices as { id?: string; enabled?: boolean }[]) : [];
        const fingerprints = sent && typeof sent === 'object' ? (sent as Record<string, unknown>) : {};
        const anySent = list.some((d) => d.enabled && d.id && fingerprints[d.id]);
        if (anySent && scaleJob) failed = (await scaleJob.run()).failed;
      } catch {
        // failures other than device answers are ignored
      } finally {
        running = false;
      }
      if (askedDuringRun) {
        askedDuringRun = false;
        schedule(3_000);
      } else if (failed) schedule(120_000);
    };
    schedule(15_000);
    const later = () => (running ? (askedDuringRun = true) : schedule(3_000));
    const stops = [onPageEvent(PAGE_EVENTS.productsUpdated, later), listen('inventory-update', later)];
    return () => {
      if (timer) clearTimeout(timer);
      stops.forEach((s) => s());
    };
  }, []);
  return null;
}
