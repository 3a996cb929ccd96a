import { beforeEach, expect, it } from 'vitest';
import { fakeCore, fakeCoreInTurn, type SentCall } from '../test_support/fake_core';
import { adjustmentOfOpening, assemblyOfOpening, postAdjustment } from './stock_data';

let sent: SentCall[];
let answers: (() => unknown)[];

beforeEach(() => {
  answers = [];
  ({ sent } = fakeCoreInTurn(() => answers, null));
});

// A correction whose reply was lost, sent again from the same opening of
// the dialog with its note changed meanwhile, keeps its request id: the
// core answers the first or refuses the changed one, where a new id made it
// correct the stock twice. Another opening is another correction.
it('a correction sent again from one opening of its dialog keeps its request id, however edited', async () => {
  answers = [
    () => {
      throw new Error('connection reset');
    },
  ];
  await expect(postAdjustment('p1', 5, 'count', '', 'adjust-1')).rejects.toThrow('connection reset');
  await postAdjustment('p1', 5, 'count', 'compté deux fois', 'adjust-1');
  await postAdjustment('p1', 5, 'count', '', 'adjust-2');
  const [first, again, other] = sent.map((c) => c.args.requestId);
  expect(again).toBe(first);
  expect(other).not.toBe(first);
  expect(sent[1].args).toMatchObject({ productId: 'p1', delta: 5, note: 'compté deux fois' });
});

// A core that keeps each request id with its content, as the core does: the
// same content again answers what it did, other content under that id is
// refused. The first write it stores loses its reply.
function storingCore() {
  const stored = new Map<unknown, { content: string; written: unknown }>();
  const writes: unknown[] = [];
  const core = fakeCore((name, { requestId, authToken: _t, ...content }) => {
    const text = JSON.stringify(content);
    const earlier = requestId === undefined ? undefined : stored.get(requestId);
    if (earlier) {
      if (earlier.content !== text) throw new Error('Identifiant de requête déjà utilisé');
      return earlier.written;
    }
    const n = writes.length + 1;
    const written = name === 'assembly_post' ? { id: `asm-${n}`, documentNumber: `FAB-2027-${n}`, ...(content.request as object) } : { id: `mv-${n}`, ...content };
    writes.push(written);
    // Without an id the core keeps nothing: every send is a write.
    if (requestId !== undefined) stored.set(requestId, { content: text, written });
    if (n === 1) throw new Error('connection reset');
    return written;
  });
  return { writes, sent: core.sent };
}

// A build and the phone's stock correction move stock once per opening of
// their dialog: a try edited after a lost reply keeps the request id and is
// answered with what the stored try did.
const build = (outputQuantity: number, note: string | null) => ({ recipeId: 'r1', kind: 'build' as const, outputQuantity, note, userId: 'u1', userName: 'Nadia' });
it.each([
  {
    what: 'a build',
    open: () => {
      const post = assemblyOfOpening();
      return [() => post(build(2, null)), () => post(build(3, 'lot B'))];
    },
    first: { documentNumber: 'FAB-2027-1', outputQuantity: 2 },
  },
  {
    what: "the phone's stock correction",
    open: () => {
      const adjust = adjustmentOfOpening();
      return [() => adjust('p1', 5, 'count', ''), () => adjust('p1', 6, 'count', 'recompté')];
    },
    first: { productId: 'p1', delta: 5, note: null },
  },
])('$what edited after a lost reply is made once and answered with the stored one', async ({ open, first }) => {
  const core = storingCore();
  const [once, edited] = open();
  await expect(once()).rejects.toThrow('connection reset');
  await expect(edited()).resolves.toMatchObject(first);
  expect(core.writes).toHaveLength(1);
  const ids = core.sent.map((c) => c.args.requestId);
  expect(typeof ids[0]).toBe('string');
  expect(new Set(ids).size).toBe(1);

  await open()[0]();
  expect(core.writes).toHaveLength(2);
});
