// Small parts of the shell that follow the route: the narrow-window
// redirect, the last-path recorder and the console style.
import { useEffect } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { preferences } from '../data/runtime';
import { readKey, writeKey } from '../data/storage';
import { readPolicy } from '../data/preferences';
import { useUserStore } from '../signin/UserStoreProvider';
import { recordsLastPath } from './guards';
import { useStoreProfile } from './StoreProfileProvider';
import { onSettingsDocChange, readTheme, readUiStyle } from './ui_style';

export const FORCE_DESKTOP_KEY = 'kr-force-desktop';

/** What the narrow-window redirect does for this location. */
export function narrowRedirect(search: string, path: string, width: number): 'remember' | 'stay' | 'phone' {
  if (new URLSearchParams(search).get('desktop') === '1') return 'remember';
  if (readKey(FORCE_DESKTOP_KEY) === '1' || path.startsWith('/m')) return 'stay';
  return width <= 767 ? 'phone' : 'stay';
}

export function NarrowWindowRedirect() {
  const { pathname, search } = useLocation();
  const navigate = useNavigate();
  const { loading } = useStoreProfile();
  useEffect(() => {
    // "?desktop=1" is kept as soon as it is seen; only the move to the phone
    // pages waits for the shop's profile.
    const verdict = narrowRedirect(search, pathname, window.innerWidth);
    if (verdict === 'remember') writeKey(FORCE_DESKTOP_KEY, '1');
    else if (verdict === 'phone' && !loading) navigate('/m', { replace: true });
  }, [pathname, search, loading, navigate]);
  return null;
}

export function LastPathRecorder() {
  const { pathname } = useLocation();
  const { currentUser } = useUserStore();
  useEffect(() => {
    if (!currentUser) return;
    if (recordsLastPath(pathname, preferences.read('me', 'startScreen'), readPolicy().startScreen)) {
      preferences.write('me', 'lastPath', pathname);
    }
  }, [pathname, currentUser]);
  return null;
}

/**
 * The page root takes "console-ui" when the settings document asks for the
 * console style, and "dark" for the dark theme, at once in every window.
 */
export function ConsoleStyle() {
  useEffect(() => {
    const apply = () => {
      const root = document.documentElement.classList;
      root.toggle('console-ui', readUiStyle() === 'console');
      root.toggle('dark', readTheme() === 'dark');
    };
    apply();
    return onSettingsDocChange(apply);
  }, []);
  return null;
}
