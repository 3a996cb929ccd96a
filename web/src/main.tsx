import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App, warmStartScreens } from './App';
import { appFacts, learnAppFacts } from './data/app_info';
import { detectBridgeRuntime, detectedAppInfo, hasDesktopRuntime } from './data/commands';
import { loadLanguagesInUse } from './i18n/LanguageProvider';
import { currentLanguage } from './i18n/current_language';
import { warmFormats } from './i18n/formats';
import { loadLanguage } from './i18n/translate';
import { logFailure } from './data/log';
import { readJson, removeKey, writeKey } from './data/storage';
import { windowLabel } from './data/window_label';
import { startUserStore } from './signin/UserStoreProvider';
import './styles.css';

/**
 * The face is chosen once: the phone face only inside the desktop runtime,
 * on a phone (the program run as a shop's phone, or an Android shell).
 */
function chooseFace(): 'desktop' | 'phone' {
  if (!hasDesktopRuntime()) return 'desktop';
  if (appFacts().phone || /Android/i.test(navigator.userAgent)) return 'phone';
  const asked = new URLSearchParams(window.location.search).get('phone');
  if (asked === '1') writeKey('kr-phone-shell', '1');
  else if (asked === '0') removeKey('kr-phone-shell');
  return localStorage.getItem('kr-phone-shell') === '1' ? 'phone' : 'desktop';
}

function criticalMountError(error: unknown): void {
  logFailure('Application mount failed', error, { source: import.meta.url });
  const pre = document.createElement('pre');
  Object.assign(pre.style, { color: '#f33', background: '#000', fontFamily: 'monospace', padding: '16px', whiteSpace: 'pre-wrap' });
  pre.textContent = `CRITICAL MOUNT ERROR\n\n${error instanceof Error ? (error.stack ?? error.message) : String(error)}`;
  document.body.replaceChildren(pre);
}

if (readJson<{ theme?: string }>('kr-settings')?.theme === 'dark') document.documentElement.classList.add('dark');
windowLabel(); // fixed from the address before any navigation drops it

// The sign-in state is read before the first render (for a short while at
// most), so the first frame already has the key field rather than a wait.
const shortly = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// The facts and the sign-in state are asked side by side once the runtime is
// known: neither needs the other.
const started = detectBridgeRuntime().then(() =>
  Promise.all([learnAppFacts(detectedAppInfo()), Promise.race([startUserStore().catch(() => undefined), shortly(250)])]),
);

Promise.all([started, loadLanguagesInUse()])
  .then(() => {
    const face = chooseFace();
    createRoot(document.getElementById('root')!).render(
      <StrictMode>
        <App face={face} />
      </StrictMode>,
    );
    // The rest of the French texts, the screens past sign-in and the first
    // number and time formats, once the first screen is drawn: those screens
    // wait for them, the first one needs none.
    const rest = () => {
      void loadLanguage('fr').catch((error: unknown) => logFailure('Failed to load the French texts', error));
      warmFormats(currentLanguage());
      if (face === 'desktop' && hasDesktopRuntime()) warmStartScreens(); // not the phones' pages served over the LAN
    };
    if ('requestIdleCallback' in window) window.requestIdleCallback(rest, { timeout: 1000 });
    else setTimeout(rest, 200);
  })
  .catch(criticalMountError);
