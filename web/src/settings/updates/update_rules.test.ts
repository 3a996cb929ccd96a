import { describe, expect, it } from 'vitest';
import { installUpdate, mayInstall, progressPercent, readCheck, updateFaultText, type Core, type Listen } from './update_rules';

describe('the download percent', () => {
  it.each([
    ['half of 20 MiB', 0, { downloaded: 10_485_760, total: 20_971_520 }, 50],
    ['beyond the total', 50, { downloaded: 30_000_000, total: 20_971_520 }, 100],
    ['no total leaves it as it was', 37, { downloaded: 5_000, total: null }, 37],
    ['a total of 0 leaves it as it was', 37, { downloaded: 5_000, total: 0 }, 37],
    ['no payload', 12, undefined, 12],
    ['rounds', 0, { downloaded: 1, total: 3 }, 33],
  ])('%s', (_, current, event, percent) => {
    expect(progressPercent(current, event)).toBe(percent);
  });
});

describe('who may install', () => {
  it.each([
    [undefined, true],
    ['manager', true],
    ['cashier', false],
    ['Manager', false],
  ])('role %s: %s', (role, may) => {
    expect(mayInstall(role)).toBe(may);
  });

  it('a cashier still sees the offered version', () => {
    expect(readCheck({ currentVersion: '0.1.18', available: true, version: '0.2.0', notes: '  ' })).toEqual({
      currentVersion: '0.1.18',
      available: true,
      version: '0.2.0',
      notes: null,
    });
  });
});

describe('installing', () => {
  function channel() {
    const listeners = new Map<string, (p: unknown) => void>();
    const order: string[] = [];
    const listen: Listen = (event, cb) => {
      order.push(`listen ${event}`);
      listeners.set(event, cb as (p: unknown) => void);
      return () => {
        order.push(`stop ${event}`);
        listeners.delete(event);
      };
    };
    return { listeners, order, listen };
  }

  it('listens before the call, follows the progress and stops listening when the call ends', async () => {
    const { listeners, order, listen } = channel();
    const shown: number[] = [];
    const core: Core = async <T,>(name: string) => {
      order.push(name);
      const emit = listeners.get('kr-update-progress')!;
      emit({ downloaded: 0, total: null });
      emit({ downloaded: 512, total: 1024 });
      emit({ downloaded: 700, total: null });
      emit({ downloaded: 1024, total: 1024 });
      return undefined as T;
    };
    expect(await installUpdate(core, listen, (p) => shown.push(p))).toEqual({ ok: true });
    expect(shown).toEqual([0, 0, 50, 50, 100]);
    expect(order).toEqual(['listen kr-update-progress', 'app_update_install', 'stop kr-update-progress']);
  });

  it('a failure gives its message and the listener is removed', async () => {
    const { order, listen } = channel();
    const core: Core = () => Promise.reject("La mise à jour n'a pas pu être installée : the package signature does not verify");
    expect(await installUpdate(core, listen, () => {})).toEqual({
      ok: false,
      message: "La mise à jour n'a pas pu être installée : the package signature does not verify",
    });
    expect(order).toEqual(['listen kr-update-progress', 'stop kr-update-progress']);
  });
});

describe('a failed check or install in the user’s words', () => {
  const t = (key: string, values?: Record<string, unknown>) => `${key}${values?.status ? `:${values.status}` : ''}`;
  it.each([
    ['Could not resolve host: updates.kavrelo.invalid', 'updates.fault.offline'],
    ['Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn\'t connect to server', 'updates.fault.unreachable'],
    ['Connection timed out after 30001 milliseconds', 'updates.fault.slow'],
    ['SSL certificate problem: self-signed certificate', 'updates.fault.secure'],
    ['Download request failed with status: 404', 'updates.fault.status:404'],
    ['the signature does not match the package', 'updates.fault.signature'],
    ['the update manifest has no "platforms"', 'updates.fault.manifest'],
    ['the package is truncated', 'updates.fault.package'],
    ['the thing went wrong somehow', 'updates.fault.other'],
    // A refusal already in the user's language stays as it is.
    ['Seul un responsable peut installer une mise à jour', 'Seul un responsable peut installer une mise à jour'],
  ])('%s', (message, shown) => {
    expect(updateFaultText(message, t as never)).toBe(shown);
  });
});
