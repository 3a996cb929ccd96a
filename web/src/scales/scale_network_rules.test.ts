import { describe, expect, it } from 'vitest';
import type { Product } from '../data/catalog_types';
import type { ScaleDevice } from '../shell/scales/scale_file';
import { articlesToPlace, otherNetworkAdvice, placeOnKey, readDiscovery, searchOutcome } from './scale_network_rules';

const device = (ip: string, name = 'Balance 1'): ScaleDevice => ({ id: `d-${ip}`, name, ip, port: 5002, departmentId: 20, groupId: 1, enabled: true });
const found = (ip: string, sameNetwork = true, via = '192.168.1.10') => ({ ip, port: 5002, sameNetwork, via });
const article = (id: string, plu: string, name = id) => ({ id, name, plu, scaleEnabled: true, isActive: true }) as unknown as Product;

describe('network search outcome', () => {
  it.each([
    ['no device: scales here are added, others advised', [], [found('192.168.1.50'), found('10.0.0.9', false)], ['192.168.1.50'], [], ['10.0.0.9']],
    ['configured: a new scale is offered, a known one reachable', [device('192.168.1.50')], [found('192.168.1.50'), found('192.168.1.51')], [], ['192.168.1.51'], []],
    ['nothing found', [device('192.168.1.50')], [], [], [], []],
  ])('%s', (_, devices, list, added, offered, elsewhere) => {
    const r = searchOutcome(devices, { found: list, localAddresses: ['192.168.1.10'] }, '20', 1, () => 0.5);
    expect(r.added.map((d) => d.ip)).toEqual(added);
    expect(r.offered.map((f) => f.ip)).toEqual(offered);
    expect(r.elsewhere.map((e) => e.ip)).toEqual(elsewhere);
    if (devices.length && list.length) expect([...r.reachable]).toEqual(['192.168.1.50']);
  });

  it('names added scales one after the other', () => {
    const r = searchOutcome([], { found: [found('192.168.1.50'), found('192.168.1.51')], localAddresses: [] }, '20', 1, () => 0.1);
    expect(r.added.map((d) => d.name)).toEqual(['Balance 1', 'Balance 2']);
    expect(r.added.every((d) => d.departmentId === 20 && d.enabled)).toBe(true);
  });

  it.each([
    [found('10.0.0.9', false, '192.168.1.10'), '192.168.1', '192.168.1.9'],
    [found('10.0.0.10', false, '192.168.1.10'), '192.168.1', '192.168.1.11'],
    [found('10.0.0.254', false, '192.168.1.254'), '192.168.1', '192.168.1.1'],
  ])('advice for %o', (f, prefix, suggested) => {
    expect(otherNetworkAdvice(f)).toEqual({ ip: f.ip, prefix, suggested });
  });

  it('reads a malformed reply as nothing found', () => {
    expect(readDiscovery(null)).toEqual({ found: [], localAddresses: [] });
    expect(readDiscovery({ found: [{ ip: 1 }, { ip: '10.0.0.1' }], localAddresses: ['a', 2] })).toEqual({
      found: [{ ip: '10.0.0.1', port: 5002, sameNetwork: true, via: '' }],
      localAddresses: ['a'],
    });
  });
});

describe('placing articles on keys', () => {
  const list = [article('a', '1'), article('b', '2'), article('c', '')];
  it.each([
    ['onto a free key', 'a', 5, [['a', '5']]],
    ['swap with the holder', 'a', 2, [['a', '2'], ['b', '1']]],
    ['from the list: the holder goes back to place', 'c', 1, [['c', '1'], ['a', '']]],
    ['onto its own key: nothing', 'a', 1, []],
    ['no such key', 'a', 0, []],
  ])('%s', (_, id, key, want) => {
    expect(placeOnKey(list, id as string, key as number).map((p) => [p.id, p.plu])).toEqual(want);
  });

  it('lists the articles without a key by name', () => {
    expect(articlesToPlace([article('z', '', 'Zeste'), article('y', 'x', 'Ail'), article('k', '3')]).map((p) => p.id)).toEqual(['y', 'z']);
  });
});
