import { beforeEach, describe, expect, it, vi } from 'vitest';

// The stored rule set as the core holds it; another till writes to it too.
let stored: unknown = null;
let failSave = false;
const calls: string[] = [];
const listRequests: unknown[] = [];
let lostListReplies = 0;
vi.mock('../data/commands', () => ({
  callCore: async (name: string, args: Record<string, unknown>) => {
    calls.push(name);
    if (name === 'save_price_list') {
      listRequests.push(args.requestId);
      if (lostListReplies > 0) {
        lostListReplies -= 1;
        throw new Error('Délai dépassé');
      }
      return { ...(args.priceList as object), id: 'pl-new' };
    }
    if (name === 'settings_get') return structuredClone(stored);
    if (name === 'settings_save') {
      if (failSave) throw new Error('Enregistrement impossible');
      stored = args.value;
      return null;
    }
    throw new Error(`Command ${name} not found`);
  },
}));
vi.stubGlobal('window', new EventTarget());

const { archiveCampaign, changeRules, savePriceList } = await import('./offers_data');

beforeEach(() => {
  calls.length = 0;
  failSave = false;
  stored = { campaigns: [{ id: 'c1', name: 'Été', priority: 0, active: true }], promotions: [], bundles: [] };
});

describe('saving one entry of the rule set', () => {
  it('re-reads the stored set, so a campaign another till added meanwhile is kept, and tells the window', async () => {
    const heard: unknown[] = [];
    window.addEventListener('kr-sales-rules-updated', (e) => heard.push((e as CustomEvent).detail));
    // Another till adds a campaign after this window loaded the set.
    (stored as { campaigns: unknown[] }).campaigns.push({ id: 'c2', name: 'Ramadan', priority: 1, active: true });
    const rules = await changeRules('promotions', { put: { id: 'p1', name: 'Lait', productId: 'lait', mode: 'percent', value: 10, active: true } });
    expect(calls).toEqual(['settings_get', 'settings_save']);
    expect(rules.campaigns.map((c) => c.id)).toEqual(['c1', 'c2']);
    expect(rules.promotions.map((p) => p.id)).toEqual(['p1']);
    expect(heard).toEqual([rules]);
  });

  it('archiving switches the campaign off too', async () => {
    const rules = await archiveCampaign('c1');
    expect(rules.campaigns[0]).toMatchObject({ id: 'c1', active: false, archived: true });
  });

  it('a failed save rejects and leaves the stored set as it was', async () => {
    failSave = true;
    const before = structuredClone(stored);
    await expect(changeRules('campaigns', { remove: 'c1' })).rejects.toThrow('Enregistrement impossible');
    expect(stored).toEqual(before);
  });
});

describe('a new price list', () => {
  it('sent again after a lost reply keeps its request id until it is saved', async () => {
    const list = { id: '', name: 'Gros', priority: 0, effectiveFrom: null, effectiveTo: null, active: true, items: [], customerIds: [] };
    lostListReplies = 1;
    await expect(savePriceList(list)).rejects.toThrow('Délai dépassé');
    expect((await savePriceList(list)).id).toBe('pl-new');
    await savePriceList({ ...list, id: 'pl-new' });
    expect(listRequests[1]).toBe(listRequests[0]);
    expect(listRequests[0]).toBeTruthy();
    expect(listRequests[2]).toBeUndefined();
  });
});
