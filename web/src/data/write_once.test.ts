import { beforeEach, describe, expect, it } from 'vitest';
import { callCore } from './commands';
import { fakeCore, fakeCoreInTurn, type SentCall } from '../test_support/fake_core';
import { callCoreOnce, isRequestReused, oneWritePerOpening, triesOfOneWrite } from './write_once';

let sent: SentCall[];
let answers: (() => unknown)[];

beforeEach(() => {
  answers = [];
  ({ sent } = fakeCoreInTurn(() => answers, 'ok'));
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

describe("one write per opening of a dialog", () => {
  // A core that stores each request id with its content, as the core does:
  // the same content again answers what it did, other content is refused.
  function storingCore(loseFirst: boolean) {
    const stored = new Map<unknown, { content: string; note: string }>();
    let made = 0;
    return fakeCore((_name, { requestId, authToken: _t, ...content }) => {
      // Checked before the request id, as the core checks a field's length.
      if (String(content.driver ?? '').length > 80) throw new Error('Nom du chauffeur ou véhicule trop long');
      const text = JSON.stringify(content);
      const earlier = stored.get(requestId);
      if (earlier) {
        if (earlier.content !== text) throw new Error('Identifiant de requête déjà utilisé');
        return earlier.note;
      }
      if (content.driver === 'refused') throw new Error('Quantité non disponible à livrer pour Cahier');
      made += 1;
      stored.set(requestId, { content: text, note: `BL-${made}` });
      if (loseFirst && made === 1) throw new Error('connection reset');
      return `BL-${made}`;
    });
  }

  it('answers a try edited after a lost reply with what the stored try did, and makes nothing twice', async () => {
    const { sent: calls } = storingCore(true);
    const issue = oneWritePerOpening<string>('delivery_note_issue', 'delivery-1');
    await expect(issue({ saleId: 's1', driver: null })).rejects.toThrow('connection reset');
    expect(await issue({ saleId: 's1', driver: 'Karim' })).toBe('BL-1');
    // The edited try, refused, then the first sent again as it was.
    expect(calls.map((c) => c.args.driver)).toEqual([null, 'Karim', null]);
    expect(new Set(calls.map((c) => c.args.requestId)).size).toBe(1);
  });

  it('finds the stored try behind one the core refused before reading its request id', async () => {
    storingCore(true);
    const issue = oneWritePerOpening<string>('delivery_note_issue', 'delivery-3');
    await expect(issue({ saleId: 's1', driver: 'Ali' })).rejects.toThrow('connection reset');
    await expect(issue({ saleId: 's1', driver: 'A'.repeat(81) })).rejects.toThrow('trop long');
    expect(await issue({ saleId: 's1', driver: 'Ali Ben' })).toBe('BL-1');
  });

  it('makes a second write of the same opening, once the first is done, a write of its own', async () => {
    const { sent: calls } = storingCore(true);
    const issue = oneWritePerOpening<string>('delivery_note_issue', 'delivery-4');
    await expect(issue({ saleId: 's1', driver: 'Ali' })).rejects.toThrow('connection reset');
    expect(await issue({ saleId: 's1', driver: 'Ali' })).toBe('BL-1');
    // A dialog left open takes another: its own id, made, not the first's answer.
    expect(await issue({ saleId: 's1', driver: 'Karim' })).toBe('BL-2');
    expect(new Set(calls.map((c) => c.args.requestId)).size).toBe(2);
  });

  it('passes on a refusal of the core, and a try after it that the core never stored is made', async () => {
    storingCore(false);
    const issue = oneWritePerOpening<string>('delivery_note_issue', 'delivery-2');
    await expect(issue({ saleId: 's1', driver: 'refused' })).rejects.toThrow('Quantité non disponible');
    expect(await issue({ saleId: 's1', driver: 'Karim' })).toBe('BL-1');
  });
});

// The core's refusals of an id it holds under other content, in its words or
// as a coded refusal, are read as a write already done; any other is not.
describe('a reused request', () => {
  it.each([
    ['Identifiant de requête déjà utilisé', true],
    ['Cet identifiant de transfert est déjà utilisé', true],
    ['Cet identifiant de mouvement est déjà utilisé', true],
    ['kr:credit.payment-id-reused', true],
    ['kr:credit.settle-too-much {"available":4}', false],
    ['Fonds insuffisants dans le lieu de départ', false],
  ])('%s: %s', (text, reused) => {
    expect(isRequestReused(new Error(text))).toBe(reused);
  });
});

// A write whose own id rides in its arguments (a cash movement, a transfer):
// every try of it goes under that id, and an edited try after a lost reply
// is answered with the stored one.
it('a cash movement edited after a lost reply is booked once and answered with the stored one', async () => {
  const stored = new Map<string, { amount: number; note: string }>();
  ({ sent } = fakeCore((_name, args) => {
    const m = args.movement as { id: string; amount: number; note: string };
    const earlier = stored.get(m.id);
    if (earlier && (earlier.amount !== m.amount || earlier.note !== m.note)) throw new Error('Cet identifiant de mouvement est déjà utilisé');
    if (earlier) return earlier;
    stored.set(m.id, { amount: m.amount, note: m.note });
    if (stored.size === 1 && sent.length === 1) throw new Error('connection reset');
    return { amount: m.amount, note: m.note };
  }));
  const send = triesOfOneWrite((args) => callCore('cash_create', args));
  await expect(send({ movement: { id: 'mov-1', amount: 200, note: 'banque', timestamp: 't1' } })).rejects.toThrow('connection reset');
  await expect(send({ movement: { id: 'mov-1', amount: 250, note: 'banque', timestamp: 't2' } })).resolves.toEqual({ amount: 200, note: 'banque' });
  expect(stored.size).toBe(1);
});
