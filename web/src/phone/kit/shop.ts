// The shop's name as the phone shows it: its own set-up's name, else the
// trade or legal name of the shop's profile, else the PC's name on a linked
// phone, else "KR".
import { useEffect, useState } from 'react';
import { callCore } from '../../data/commands';
import { useStoreProfile } from '../../shell/StoreProfileProvider';
import { useLink } from '../link_state';

export const STORE_INFO_KEY = 'kr-store-info';

export interface StoreInfo {
  name?: string;
  phone?: string;
  currency?: string;
  address?: string;
}

export async function readStoreInfo(): Promise<StoreInfo> {
  const v = await callCore<unknown>('settings_get', { key: STORE_INFO_KEY });
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as StoreInfo) : {};
}

export function useShopName(): string {
  const { profile } = useStoreProfile();
  const link = useLink();
  const [own, setOwn] = useState<string | undefined>();
  useEffect(() => {
    let live = true;
    readStoreInfo().then(
      (i) => live && setOwn(typeof i.name === 'string' && i.name.trim() !== '' ? i.name.trim() : undefined),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  const legal = profile.legalIdentity;
  return own || legal.tradeName || legal.legalName || link?.storeName || 'KR';
}
