import { beforeEach, describe, expect, it } from 'vitest';
import { MemoryStorage } from '../../test_support/fake_page';
import { importLegacyHistory, LEGACY_HISTORY_KEY, resetLegacyHistoryImport } from './legacy_history';

const older = [{ id: 'sale-old', timestamp: '2023-01-02T10:00:00.000Z', items: [], total: 3 }];
const everySale = [{ id: 'sale-new', timestamp: '2024-05-01T10:00:00.000Z' }, ...older];

describe('the older front end\'s sales history', () => {
  let storage: MemoryStorage;
  let calls: { name: string; args: Record<string, unknown> }[];
  const answering =
    (answer: () => Promise<unknown>) =>
    <T>(name: string, args: Record<string, unknown>) => {
      calls.push({ name, args });
      return answer() as Promise<T>;
    };

  beforeEach(() => {
    resetLegacyHistoryImport();
    storage = new MemoryStorage();
    calls = [];
  });

  it('is sent once, its key removed, and the answer used as the list', async () => {
    storage.setItem(LEGACY_HISTORY_KEY, JSON.stringify(older));
    storage.setItem('other', 'kept');
    const call = answering(async () => everySale);
    const [first, second] = await Promise.all([importLegacyHistory(storage, call), importLegacyHistory(storage, call)]);
    expect(first).toEqual(everySale);
    expect(second).toEqual(everySale);
    expect(await importLegacyHistory(storage, call)).toEqual(everySale);
    expect(calls).toEqual([{ name: 'sales_import_legacy_history', args: { sales: older } }]);
    expect(storage.dump()).toEqual({ other: 'kept' });
  });

  it('sends nothing without a history or with a text that is no list', async () => {
    const call = answering(async () => everySale);
    expect(await importLegacyHistory(storage, call)).toBeNull();
    storage.setItem(LEGACY_HISTORY_KEY, '{"not":"a list"');
    expect(await importLegacyHistory(storage, call)).toBeNull();
    expect(calls).toEqual([]);
    expect(storage.getItem(LEGACY_HISTORY_KEY)).not.toBeNull();
  });

  it('keeps the key when the core refuses, and sends it again later', async () => {
    storage.setItem(LEGACY_HISTORY_KEY, JSON.stringify(older));
    expect(await importLegacyHistory(storage, answering(() => Promise.reject('Legacy sales history contains an invalid sale')))).toBeNull();
    expect(storage.getItem(LEGACY_HISTORY_KEY)).toBe(JSON.stringify(older));
    expect(await importLegacyHistory(storage, answering(async () => everySale))).toEqual(everySale);
    expect(calls).toHaveLength(2);
    expect(storage.getItem(LEGACY_HISTORY_KEY)).toBeNull();
  });
});
