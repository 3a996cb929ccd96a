// The display zoom of the desktop face: the account's own zoom, else the
// window's. Ctrl with "-", "+" or "0" changes it before any screen sees the key.
import { useCallback, useEffect, useState } from 'react';
import { logEntry } from '../data/log';
import { PAGE_EVENTS, onPageEvent, sendPageEvent } from '../data/page_events';
import { preferences } from '../data/runtime';
import { readWindowKey, writeWindowKey } from '../data/window_label';
import { useT } from '../i18n/LanguageProvider';
import { ZOOM_MAX, ZOOM_MIN, currentZoom, normalizeZoom, zoomForKey } from './zoom';

function readZoom(): number {
  return currentZoom(preferences.read('me', 'zoom'), readWindowKey('kr-display-zoom'));
}

export function setZoom(value: number): void {
  const z = normalizeZoom(value);
  if (preferences.current) preferences.write('me', 'zoom', z);
  else writeWindowKey('kr-display-zoom', String(z));
  sendPageEvent(PAGE_EVENTS.displayZoomChanged);
}

export function useDisplayZoom(): [number, (z: number) => void] {
  const [zoom, set] = useState(readZoom);
  useEffect(() => {
    const again = () => set(readZoom());
    const stops = [onPageEvent(PAGE_EVENTS.displayZoomChanged, again), preferences.subscribe(again)];
    window.addEventListener('storage', again);
    return () => {
      stops.forEach((s) => s());
      window.removeEventListener('storage', again);
    };
  }, []);
  return [zoom, useCallback((z: number) => setZoom(z), [])];
}

// Changes of the web view's own zoom are applied one after another.
let zoomChain: Promise<unknown> = Promise.resolve();

/** Applies the zoom to the page and catches the zoom keys. */
export function DisplayZoom() {
  const [zoom, change] = useDisplayZoom();
  useEffect(() => {
    // Inside the window the web view zooms itself; through the bridge the
    // page is an ordinary browser page and zooms its root.
    const shell = window.__KR_IPC__;
    const root = document.documentElement;
    if (shell) {
      zoomChain = zoomChain
        .then(() => shell.invoke('plugin:webview|set_webview_zoom', { value: zoom / 100 }))
        .catch((e) => logEntry('warn', 'Could not change display zoom:', { error: String(e) }));
      return;
    }
    root.classList.add('browser');
    const apply = () => {
      root.style.setProperty('--kr-zoom', String(zoom / 100));
      root.style.setProperty('--kr-vh', `${window.innerHeight / (zoom / 100)}px`);
    };
    apply();
    root.dataset.zoom = String(zoom);
    window.addEventListener('resize', apply);
    return () => window.removeEventListener('resize', apply);
  }, [zoom]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const next = zoomForKey(e, readZoom());
      if (next === undefined) return;
      e.preventDefault();
      e.stopPropagation();
      change(next);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [change]);
  return null;
}

/** The zoom control of the settings screen. */
export function ZoomControl() {
  const [zoom, change] = useDisplayZoom();
  const { t } = useT();
  return (
    <div className="zoom-control" role="group" aria-label={t('zoom.label')}>
      <button type="button" disabled={zoom <= ZOOM_MIN} onClick={() => change(zoom - 10)} aria-label="−">
        −
      </button>
      <span data-testid="zoom-value">{zoom} %</span>
      <button type="button" disabled={zoom >= ZOOM_MAX} onClick={() => change(zoom + 10)} aria-label="+">
        +
      </button>
      <button type="button" disabled={zoom === 100} onClick={() => change(100)}>
        {t('zoom.reset')}
      </button>
    </div>
  );
}
