import { describe, expect, it } from 'vitest';
import type { Product } from '../data/catalog_types';
import { readScaleLabel } from '../till/input/scale_label';
import { DEFAULT_LABEL_LAYOUT } from '../shell/scales/scale_file';
import { deviceComplete, keypadCells, newDevice, readKeypad, withDevice } from './scale_screen_rules';

const art = (id: string, plu: string, over: Partial<Product> = {}) => ({ id, name: id, plu, scaleEnabled: true, isActive: true, ...over }) as Product;

describe('the keypad', () => {
  it('key 7 held twice shows both articles; keys beyond the grid are counted; articles off the scale are left out', () => {
    const { cells, beyond } = keypadCells([art('a', '7'), art('b', '007'), art('c', '3'), art('d', '40'), art('e', '5', { scaleEnabled: false })], 5, 4);
    expect(cells).toHaveLength(20);
    expect(cells[6].articles.map((p) => p.id)).toEqual(['a', 'b']);
    expect(cells[2].articles.map((p) => p.id)).toEqual(['c']);
    expect(cells[4].articles).toEqual([]);
    expect(beyond).toBe(1);
  });
  it('sizes stay within 2–16 × 2–12', () => {
    expect(readKeypad({ cols: 40, rows: 1 })).toEqual({ cols: 16, rows: 2 });
    expect(readKeypad(null)).toEqual({ cols: 14, rows: 8 });
  });
});

describe('devices', () => {
  it('a new device takes the first free name and the prefix department', () => {
    const d = newDevice([{ id: 'x', name: 'Balance 1' } as never], '21', 1700000000000, () => 0.5);
    expect(d).toEqual({ id: 'scale-1700000000000-800000', name: 'Balance 2', ip: '', port: 5002, departmentId: 21, groupId: 1, enabled: true });
  });
  it('name and IP are required; a save changes only its own entry', () => {
    expect(deviceComplete({ name: 'B', ip: ' ' })).toBe(false);
    const a = newDevice([], '20', 1, () => 0);
    const b = { ...newDevice([a], '20', 2, () => 0), ip: '10.0.0.2' };
    expect(withDevice([a], b)).toEqual([a, b]);
    expect(withDevice([a, b], { ...a, ip: '10.0.0.9' })).toEqual([{ ...a, ip: '10.0.0.9' }, b]);
    expect(withDevice([a, b], null, a.id)).toEqual([b]);
  });
});

it('"2000123007503" reads as 0.75 kg of PLU 123, whatever the last digit', () => {
  expect(readScaleLabel('2000123007503', DEFAULT_LABEL_LAYOUT)).toEqual({ plu: '123', value: 0.75, valueKind: 'weight' });
  expect(readScaleLabel('2000123007509', DEFAULT_LABEL_LAYOUT)?.value).toBe(0.75);
});
