import { beforeEach, describe, expect, it } from 'vitest';
import { fakeCore, type SentCall } from '../test_support/fake_core';
import { callCoreOnce } from './write_once';

let sent: SentCall[];
let answers: (() => unknown)[];

beforeEach(() => {
  answers = [];
  ({ sent } = fakeCore(() => {
    const next = answers.shift();
    return next ? next() : 'ok';
  }));
});

const lost = () => {
  throw new Error('connection reset');
};
const ids = () => sent.map((s) => s.args.requestId);

describe('writes sent under a request id', () => {
  it('keeps the id while the same write fails and is sent again, then lets it go', async () => {
    answers = [lost, lost];
    const pay = { supplierId: 's1', amount: 10 };
    await expect(callCoreOnce('supplier_payment_create', pay)).rejects.toThrow('connection reset');
    await expect(callCoreOnce('supplier_payment_create', pay)).rejects.toThrow('connection reset');
    await callCoreOnce('supplier_payment_create', pay);
    await callCoreOnce('supplier_payment_create', pay);
    const [a, b, c, d] = ids();
    expect(typeof a).toBe('string');
    expect(b).toBe(a);
    expect(c).toBe(a);
    // A second payment of the same amount, once the first succeeded, is a new one.
    expect(d).not.toBe(a);
    expect(sent[0].args).toMatchObject({ supplierId: 's1', amount: 10, authToken: 'tok' });
  });

  it('gives another write, or the same under another command, an id of its own', async () => {
    answers = [lost, lost, lost];
    await callCoreOnce('supplier_payment_create', { amount: 10 }).catch(() => {});
    await callCoreOnce('supplier_payment_create', { amount: 11 }).catch(() => {});
    await callCoreOnce('contacts_settle_credit', { amount: 10 }).catch(() => {});
    expect(new Set(ids()).size).toBe(3);
  });

  it('keys a write by the key it is given instead of its arguments', async () => {
    answers = [lost];
    await callCoreOnce('purchase_attachment_add', { content: [1, 2] }, 'scan.pdf').catch(() => {});
    await callCoreOnce('purchase_attachment_add', { content: [1, 2, 3] }, 'scan.pdf');
    expect(ids()[1]).toBe(ids()[0]);
  });
});
