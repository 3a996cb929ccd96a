import { describe, expect, it } from 'vitest';
import { coalescedLoad } from './coalesced_load';

// A load whose answers are released by hand, recording what each run read.
function manualLoads() {
  const pending: Array<() => void> = [];
  let store = 0;
  const seen: number[] = [];
  const load = () =>
    new Promise<void>((done, fail) => {
      const read = store;
      pending.push(() => {
        seen.push(read);
        if (read < 0) fail(new Error('refused'));
        else done();
      });
    });
  return { load, pending, seen, write: (v: number) => (store = v) };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('a load asked while another runs', () => {
  it('runs once more after it, so the last answer reads what was written before the last ask', async () => {
    const m = manualLoads();
    const ask = coalescedLoad(m.load);
    const first = ask();
    m.write(1); // a sale recorded while the first read is on its way
    const second = ask();
    const third = ask();
    expect(m.pending).toHaveLength(1);
    m.pending.shift()!();
    await settle();
    expect(m.pending).toHaveLength(1); // one more run for both asks
    m.pending.shift()!();
    await Promise.all([first, second, third]);
    expect(m.seen).toEqual([0, 1]);
  });

  it('runs alone when nothing else is asked, and after a failed run starts afresh', async () => {
    const m = manualLoads();
    const ask = coalescedLoad(m.load);
    m.write(-1);
    const failed = ask();
    m.pending.shift()!();
    await failed;
    m.write(2);
    const next = ask();
    expect(m.pending).toHaveLength(1);
    m.pending.shift()!();
    await next;
    expect(m.seen).toEqual([-1, 2]);
  });
});
