import { expect, it } from 'vitest';
import { LINK_KEY } from '../link';
import { fakeCore } from '../../test_support/fake_core';
import type { PurchaseDraft } from '../../purchases/purchase_rules';
import { loadBons, noteBonMadeHere } from './purchase_data';
import { savePurchaseOutbox, trimPurchases, type PurchaseEntry } from './purchase_outbox';

// A bon sent to the PC comes back as the PC's draft with the shop's changes:
// listed among the bons in progress, an edit or a deletion of it on the phone
// would reach no PC. It is left out; the person's others stay.
it('leaves out the bons already sent to the PC', async () => {
  const draft = (id: string, userId = 'u1') => ({ id, userId }) as PurchaseDraft;
  fakeCore((name) => (name === 'purchase_drafts_list' ? [draft('bc-sent'), draft('bc-typing'), draft('bc-other', 'u2')] : null));
  savePurchaseOutbox([{ id: 'bc-sent', status: 'synced' } as PurchaseEntry]);
  expect((await loadBons('u1', [])).map((d) => d.id)).toEqual(['bc-typing']);
});

it('keeps a bon the PC still holds as sent, however many were sent after it', async () => {
  const sent = (id: string, at: number, pcState?: string) =>
    ({ id, status: 'synced', updatedAt: new Date(at).toISOString(), createdAt: new Date(at).toISOString(), pcState }) as PurchaseEntry;
  const later = Array.from({ length: 31 }, (_, i) => sent(`bc-${i}`, 10_000 + i, 'received'));
  const kept = trimPurchases([sent('bc-waiting', 1), sent('bc-old', 2, 'received'), ...later]).map((e) => e.id);
  expect(kept).toContain('bc-waiting');
  expect(kept).not.toContain('bc-old');
});

// A copy of the shop carries the PC's own bons in progress: sent from here
// under their id, the PC says it has it already and the edits are lost. Only
// the bons this phone started are its own there; on its own data (where a
// bon made before it followed a copy lives), all are.
it.each([
  { on: 'a copy of the shop', mirror: true, listed: ['bc-phone'] },
  { on: 'its own data', mirror: false, listed: ['bc-pc', 'bc-phone'] },
])('on $on, lists as its own bons $listed', async ({ mirror, listed }) => {
  const draft = (id: string) => ({ id, userId: 'u1' }) as PurchaseDraft;
  const { page } = fakeCore((name) => (name === 'purchase_drafts_list' ? [draft('bc-pc'), draft('bc-phone')] : null));
  page.local.setItem(LINK_KEY, JSON.stringify({ baseUrl: 'http://pc:8080', token: 'krd1.t', mirror }));
  noteBonMadeHere('bc-phone');
  expect((await loadBons('u1', [])).map((d) => d.id)).toEqual(listed);
});
