import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { callCore } from '../data/commands';
import { subscribeLive } from '../data/live_relay';
import { lanClient } from '../data/runtime';
import { writeKey } from '../data/storage';
import { BUILT_IN_PROFILE, normalizeProfile, type StoreProfile } from './store_profile';

interface ProfileState {
  profile: StoreProfile;
  loading: boolean;
  reload: () => Promise<void>;
}

const Ctx = createContext<ProfileState | undefined>(undefined);

/** The core's profile, else the LAN server's, else the built-in one. */
async function loadProfile(): Promise<StoreProfile> {
  try {
    return normalizeProfile(await callCore('profile_get_active'), 'backend');
  } catch {
    try {
      return normalizeProfile(await lanClient.get('/server/profile'), 'backend');
    } catch {
      return BUILT_IN_PROFILE;
    }
  }
}

export function StoreProfileProvider({ children }: { children: ReactNode }) {
  const [profile, setProfile] = useState<StoreProfile>(BUILT_IN_PROFILE);
  const [loading, setLoading] = useState(true);
  const loadedOnce = useRef(false);

  const reload = useCallback(async () => {
    const next = await loadProfile();
    // A reload that only reached the built-in profile keeps the current one.
    if (next.source === 'fallback' && loadedOnce.current) {
      setLoading(false);
      return;
    }
    loadedOnce.current = loadedOnce.current || next.source === 'backend';
    setProfile(next);
    setLoading(false);
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);
  useEffect(() => subscribeLive(['settings'], () => void reload()), [reload]);
  useEffect(() => {
    writeKey('kr-legal-identity', JSON.stringify(profile.legalIdentity));
  }, [profile]);

  return <Ctx.Provider value={{ profile, loading, reload }}>{children}</Ctx.Provider>;
}

export function useStoreProfile(): ProfileState {
  const v = useContext(Ctx);
  if (!v) throw new Error('useStoreProfile must be used within StoreProfileProvider');
  return v;
}
