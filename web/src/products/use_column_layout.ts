// The column layout in force for a list: the personal one (a screen
// preference), else the shop's (a shared setting mirrored in local storage),
// else the declared defaults; and the changes the columns menu makes.
// The article list and the generic lists (contacts, purchases, returns,
// repairs…) use it with their own keys.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { callCore } from '../data/commands';
import { followsShop, readPolicy } from '../data/preferences';
import { preferences } from '../data/runtime';
import { readJson, removeKey, writeKey } from '../data/storage';
import { mergeLayout, readStoredLayout, type DeclaredColumn, type LayoutEntry } from './list_columns';

export type LayoutSource = 'personal' | 'shop' | 'default';

export interface ColumnLayoutKeys {
  /** Screen preference holding the personal layout. */
  scope: string;
  key: string;
  /** Shared setting holding the shop's layout. */
  shopKey: string;
}

export interface ColumnLayout {
  layout: LayoutEntry[];
  source: LayoutSource;
  /** True while the shop's preference policy decides this account's columns. */
  locked: boolean;
  setLayout(l: LayoutEntry[]): void;
  resetPersonal(): void;
  resetShop(): Promise<void>;
  share(): Promise<void>;
}

const present = (v: unknown) => readStoredLayout(v) !== null;

export function useColumnLayout(keys: ColumnLayoutKeys, read: (stored: unknown) => LayoutEntry[]): ColumnLayout {
  const { scope, key, shopKey } = keys;
  const [personal, setPersonal] = useState<unknown>(() => preferences.read(scope, key));
  const [shop, setShop] = useState<unknown>(() => readJson(shopKey));
  useEffect(
    // The account's preferences arrive from the database after the first paint.
    () => preferences.subscribe(() => setPersonal(preferences.read(scope, key))),
    [scope, key],
  );
  useEffect(() => {
    let live = true;
    callCore<unknown>('settings_get', { key: shopKey })
      .then((v) => {
        if (!live || v === null || v === undefined) return;
        writeKey(shopKey, JSON.stringify(v));
        setShop(v);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [shopKey]);
  const source: LayoutSource = present(personal) ? 'personal' : present(shop) ? 'shop' : 'default';
  const layout = useMemo(() => read(source === 'personal' ? personal : source === 'shop' ? shop : null), [read, source, personal, shop]);
  const locked = followsShop(preferences.current, readPolicy(), scope, key);

  const writeShop = useCallback(
    async (value: LayoutEntry[] | null) => {
      if (value === null) removeKey(shopKey);
      else writeKey(shopKey, JSON.stringify(value));
      setShop(value);
      await callCore('settings_save', { key: shopKey, value });
    },
    [shopKey],
  );
  const setLayout = useCallback(
    (l: LayoutEntry[]) => {
      setPersonal(l);
      preferences.write(scope, key, l);
    },
    [scope, key],
  );
  const resetPersonal = useCallback(() => {
    setPersonal(undefined);
    preferences.write(scope, key, undefined);
  }, [scope, key]);
  return {
    layout,
    source,
    locked,
    setLayout,
    resetPersonal,
    resetShop: () => writeShop(null),
    share: async () => {
      await writeShop(layout);
      resetPersonal();
    },
  };
}

/** The generic lists: personal scope "listColumns", shop setting "lists.columns.<list id>". */
export function useListColumns(listId: string, declared: readonly DeclaredColumn[]): ColumnLayout {
  const read = useCallback((stored: unknown) => mergeLayout(declared, readStoredLayout(stored)), [declared]);
  return useColumnLayout({ scope: 'listColumns', key: listId, shopKey: `lists.columns.${listId}` }, read);
}
