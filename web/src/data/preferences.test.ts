import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakePage, type FakePage } from '../test_support/fake_page';
import {
  AREAS,
  PREFS_PREFIX,
  ScreenPreferences,
  areaOf,
  cleanPrefs,
  followsShop,
  normalizePolicy,
  type PreferencePolicy,
} from './preferences';

let page: FakePage;
beforeEach(() => {
  page = fakePage();
});
afterEach(() => vi.unstubAllGlobals());

function makeStore(policy: PreferencePolicy, db: Map<string, unknown> = new Map()) {
  const saves: [string, unknown][] = [];
  const store = new ScreenPreferences({
    settingsGet: async (key) => db.get(key) ?? null,
    settingsSave: async (key, value) => {
      saves.push([key, value]);
      db.set(key, value);
    },
    policy: () => policy,
    log: () => {},
  });
  return { store, saves, db };
}

describe('preference policy', () => {
  it('normalises what the shop stored', () => {
    expect(normalizePolicy({ lock: 'weird', people: ['a', '', 'a', 3], areas: ['display', 'bogus', 'columns'], startScreen: '' })).toEqual({
      lock: 'nobody',
      people: ['a'],
      areas: ['columns', 'display'],
      startScreen: 'default',
    });
    expect(normalizePolicy(undefined).areas).toEqual([...AREAS]);
  });

  it.each([
    ['listColumns', 'anything', 'columns'],
    ['productList', 'columns', 'columns'],
    ['dashboard', 'openOn', 'dashboard'],
    ['productForm', 'entryRoute', 'entryRoute'],
    ['products', 'hiddenViews', 'views'],
    ['me', 'zoom', 'display'],
    ['me', 'startScreen', 'startScreen'],
    ['me', 'lastPath', 'remember'],
  ])('(%s, %s) belongs to %s', (scope, key, area) => {
    expect(areaOf(scope, key)).toBe(area);
  });

  const chosen: PreferencePolicy = { lock: 'chosen', people: ['c1'], areas: ['display'], startScreen: 'default' };
  it.each([
    ['a chosen cashier, display area', { id: 'c1', role: 'cashier' }, 'me', 'language', true],
    ['a chosen cashier, other area', { id: 'c1', role: 'cashier' }, 'listColumns', 'x', false],
    ['a cashier not chosen', { id: 'c2', role: 'cashier' }, 'me', 'language', false],
    ['a manager', { id: 'c1', role: 'manager' }, 'me', 'language', false],
    ['nobody signed in', undefined, 'me', 'language', false],
  ])('%s follows the shop: %s', (_, account, scope, key, follows) => {
    expect(followsShop(account, chosen, scope, key)).toBe(follows);
  });
  it('never makes the last path follow the shop', () => {
    expect(followsShop({ id: 'c1' }, { ...chosen, lock: 'everyone', areas: [...AREAS] }, 'me', 'lastPath')).toBe(false);
  });
});

describe('screen preferences', () => {
  it('drops a value of 2,001 characters of JSON when the document is read back', () => {
    const long = 'x'.repeat(1999); // 2,001 characters once quoted
    const fits = 'x'.repeat(1998);
    expect(cleanPrefs({ a: { long, fits }, '': { k: 1 }, b: 'not an object', c: {} })).toEqual({ a: { fits } });
  });

  it('a followed language lasts for the page session only; after signing in again the shop applies', async () => {
    const { store, saves } = makeStore({ lock: 'chosen', people: ['c1'], areas: ['display'], startScreen: 'default' });
    await store.switchAccount({ id: 'c1', role: 'cashier' });
    store.write('me', 'language', 'ar');
    expect(store.read('me', 'language')).toBe('ar');
    await store.flush();
    expect(saves).toEqual([]);
    await store.switchAccount(undefined);
    await store.switchAccount({ id: 'c1', role: 'cashier' });
    expect(store.read('me', 'language')).toBeUndefined();
  });

  it('writes the mirror at once and the database through the flusher, merging what the database holds', async () => {
    const db = new Map<string, unknown>([[PREFS_PREFIX + 'm1', { other: { kept: true } }]]);
    const { store, saves } = makeStore(normalizePolicy(undefined), db);
    await store.switchAccount({ id: 'm1', role: 'manager' });
    store.write('me', 'zoom', 110);
    store.write('me', 'language', 'en');
    expect(JSON.parse(page.local.getItem(PREFS_PREFIX + 'm1')!)).toEqual({ other: { kept: true }, me: { zoom: 110, language: 'en' } });
    expect(page.events).toContain('kr-screen-prefs-updated');
    await store.flush();
    expect(db.get(PREFS_PREFIX + 'm1')).toEqual({ other: { kept: true }, me: { zoom: 110, language: 'en' } });
    expect(saves.length).toBeGreaterThanOrEqual(1);
  });

  it('keeps a change queued when the database refuses it and sends it with the next write', async () => {
    const db = new Map<string, unknown>();
    let refuse = true;
    const logged: string[] = [];
    const store = new ScreenPreferences({
      settingsGet: async (k) => db.get(k) ?? null,
      settingsSave: async (k, v) => {
        if (refuse) throw new Error('disk full');
        db.set(k, v);
      },
      policy: () => normalizePolicy(undefined),
      log: (m) => logged.push(m),
    });
    await store.switchAccount({ id: 'u', role: 'cashier' });
    store.write('a', 'x', 1);
    await store.flush();
    expect(logged).toEqual(['Failed to save the screen preferences:']);
    refuse = false;
    store.write('a', 'y', 2);
    await store.flush();
    expect(db.get(PREFS_PREFIX + 'u')).toEqual({ a: { x: 1, y: 2 } });
  });
});

describe('a read of the database copy overtaken by a save', () => {
  it('is read again, so that the change just saved stays', async () => {
    const db = new Map<string, unknown>([[PREFS_PREFIX + 'm1', { reports: { workspace: 'activity' } }]]);
    // The screen's read is answered late, with the copy from before the save.
    let held: ((doc: unknown) => void) | undefined;
    let reads = 0;
    const store = new ScreenPreferences({
      settingsGet: async (key) => {
        reads += 1;
        const now = db.get(key) ?? null;
        if (reads === 3) return new Promise((resolve) => (held = () => resolve(now)));
        return now;
      },
      settingsSave: async (key, value) => {
        db.set(key, value);
      },
      policy: () => normalizePolicy(undefined),
      log: () => {},
    });
    await store.switchAccount({ id: 'm1', role: 'manager' }); // read 1
    store.write('reports', 'workspace', 'management'); // read 2, then the save
    const refreshed = store.refreshFromDatabase(); // read 3, held
    await store.flush();
    expect(db.get(PREFS_PREFIX + 'm1')).toEqual({ reports: { workspace: 'management' } });
    held!(undefined);
    await refreshed;
    expect(store.read('reports', 'workspace')).toBe('management');
    expect(reads).toBe(4);
  });
});

describe('a change whose save had not landed when the page went away', () => {
  it('is kept over the older database copy by the next page, and saved then', async () => {
    const policy = normalizePolicy(undefined);
    const db = new Map<string, unknown>([[PREFS_PREFIX + 'm1', { dashboard: { openOn: 'today' } }]]);
    // The first page's save never answers (the page is reloaded meanwhile).
    const first = new ScreenPreferences({
      settingsGet: async (key) => db.get(key) ?? null,
      settingsSave: () => new Promise(() => {}),
      policy: () => policy,
      log: () => {},
    });
    await first.switchAccount({ id: 'm1', role: 'manager' });
    first.write('dashboard', 'openOn', '7d');

    const { store, saves } = makeStore(policy, db);
    await store.switchAccount({ id: 'm1', role: 'manager' });
    expect(store.read('dashboard', 'openOn')).toBe('7d');
    await store.flush();
    expect(saves.at(-1)).toEqual([PREFS_PREFIX + 'm1', { dashboard: { openOn: '7d' } }]);

    // Once saved, nothing is pending: a third page reads the database copy as it is.
    db.set(PREFS_PREFIX + 'm1', { dashboard: { openOn: 'month' } });
    const third = makeStore(policy, db).store;
    await third.switchAccount({ id: 'm1', role: 'manager' });
    expect(third.read('dashboard', 'openOn')).toBe('month');
  });
});
