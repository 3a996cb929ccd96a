import { useEffect, useReducer } from 'react';
import { lanClient, realtimeBus } from '../data/runtime';
import type { RealtimeStatus } from '../data/realtime';
import { LanSession } from './lan_session';

export const lanSession = new LanSession(lanClient, realtimeBus);

export function useLanSession() {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => lanSession.subscribe(bump), []);
  return {
    user: lanSession.user,
    loading: lanSession.loading,
    isAuthenticated: lanSession.isAuthenticated,
    login: (passkey: string) => lanSession.login(passkey),
    logout: () => lanSession.logout(),
  };
}

export function useConnectionStatus(): RealtimeStatus {
  const [status, set] = useReducer((_: RealtimeStatus, s: RealtimeStatus) => s, realtimeBus.status);
  useEffect(() => realtimeBus.onStatus(set), []);
  return status;
}
