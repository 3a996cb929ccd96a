import { expect, it } from 'vitest';
import { fakeCore } from '../test_support/fake_core';
import { manualJournalOfOpening } from './ledger_data';

// A journal kept for good, sent again after a lost reply with an amount
// edited: the core keeps the first under the form's request id and refuses
// other content under it; the form's next try is answered with the first.
it('a manual journal edited after a lost reply is posted once', async () => {
  const stored = new Map<unknown, string>();
  const { sent } = fakeCore((_name, { requestId, authToken: _t, ...content }) => {
    const text = JSON.stringify(content);
    const earlier = stored.get(requestId);
    if (earlier !== undefined && earlier !== text) throw new Error('Identifiant de requête déjà utilisé');
    if (earlier === undefined) {
      stored.set(requestId, text);
      throw new Error('connection reset');
    }
    return { id: 'gl-manual-1' };
  });
  const post = manualJournalOfOpening();
  const draft = (debit: string) => ({
    postingDate: '2027-01-03',
    reference: 'OD-1',
    description: 'Apport',
    lines: [
      { accountCode: '102000', label: 'Banque', debit, credit: '' },
      { accountCode: '890000', label: 'Capital', debit: '', credit: debit },
    ],
  });
  await expect(post(draft('100'))).rejects.toThrow('connection reset');
  await expect(post(draft('90'))).resolves.toBeUndefined();
  expect(stored.size).toBe(1);
  expect(new Set(sent.map((c) => c.args.requestId)).size).toBe(1);
});
