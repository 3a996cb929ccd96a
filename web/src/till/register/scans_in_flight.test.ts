import { describe, expect, it } from 'vitest';
import { scansInFlight } from './scans_in_flight';

function deferred() {
  let settle!: (added: boolean) => void;
  let fail!: (e: Error) => void;
  const promise = new Promise<boolean>((resolve, reject) => {
    settle = resolve;
    fail = reject;
  });
  return { promise, settle, fail };
}

/** Whether `p` has settled, and to what, once the pending reactions have run. */
async function state(p: Promise<boolean>): Promise<boolean | 'waiting'> {
  return Promise.race([p, new Promise<'waiting'>((r) => setTimeout(() => r('waiting'), 0))]);
}

describe('a payment key pressed while scanned codes are being read', () => {
  it('acts at once when no code is being read', () => {
    expect(scansInFlight().whenRead()).toBeNull();
  });

  it.each([
    ['both codes put their line in', [true, true], true],
    ['one asked something (a weight, serials) or was unknown', [true, false], false],
  ] as [string, boolean[], boolean][])('waits for every code: %s', async (_, added, pays) => {
    const scans = scansInFlight();
    const codes = added.map(() => deferred());
    for (const c of codes) void scans.track(c.promise);
    const paid = scans.whenRead()!;
    codes[1].settle(added[1]);
    expect(await state(paid)).toBe('waiting');
    codes[0].settle(added[0]);
    expect(await paid).toBe(pays);
    expect(scans.whenRead()).toBeNull();
  });

  it('waits too for a code scanned while it waited', async () => {
    const scans = scansInFlight();
    const first = deferred();
    const second = deferred();
    void scans.track(first.promise);
    const paid = scans.whenRead()!;
    void scans.track(second.promise);
    first.settle(true);
    expect(await state(paid)).toBe('waiting');
    second.settle(true);
    expect(await paid).toBe(true);
  });

  it('a reading that failed counts as no line, and is no longer waited for', async () => {
    const scans = scansInFlight();
    const code = deferred();
    const one = scans.track(code.promise);
    const paid = scans.whenRead()!;
    code.fail(new Error('core gone'));
    expect(await one).toBe(false);
    expect(await paid).toBe(false);
    expect(scans.whenRead()).toBeNull();
  });
});
