import { describe, expect, it } from 'vitest';
import type { Product } from '../data/catalog_types';
import { readScaleLabel } from '../till/input/scale_label';
import { DEFAULT_LABEL_LAYOUT } from '../shell/scales/scale_file';
import { deviceComplete, keypadCells, keysBeyond, newDevice, presetOf, readKeypad, resizedKeypad, weighedOffTheScale, withDevice } from './scale_screen_rules';
import { sortedToPlace } from './keypad_rules';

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
  it('sizes stay within 2–16 × 2–12, as read and as changed', () => {
    expect(readKeypad({ cols: 40, rows: 1 })).toEqual({ cols: 16, rows: 2 });
    expect(readKeypad(null)).toEqual({ cols: 14, rows: 8 });
    expect(resizedKeypad({ cols: 16, rows: 12 }, 1, 1)).toEqual({ cols: 16, rows: 12 });
    expect(resizedKeypad({ cols: 2, rows: 2 }, -1, -1)).toEqual({ cols: 2, rows: 2 });
    expect(resizedKeypad({ cols: 14, rows: 8 }, 1, -1)).toEqual({ cols: 15, rows: 7 });
  });
  it.each([
    [{ cols: 14, rows: 8 }, 'rongta'],
    [{ cols: 8, rows: 5 }, 'compact'],
    [{ cols: 5, rows: 4 }, 'small'],
    [{ cols: 5, rows: 5 }, 'custom'],
  ])('%j is the preset %s', (size, preset) => expect(presetOf(size)).toBe(preset));
  it('tells the keys a larger grid would show from those beyond the largest one', () => {
    const products = [art('a', '7'), art('b', '120'), art('c', '192'), art('d', '193'), art('e', '5000'), art('f', '150', { isActive: false })];
    expect(keysBeyond(products, { cols: 14, rows: 8 })).toEqual({ enlargeable: 2, unreachable: 2 });
    expect(keysBeyond(products, { cols: 16, rows: 12 })).toEqual({ enlargeable: 0, unreachable: 2 });
    expect(keysBeyond(products, { cols: 2, rows: 2 })).toEqual({ enlargeable: 3, unreachable: 2 });
  });
  it('counts the active articles sold by weight that do not go to the scale', () => {
    const kg = (id: string, over: Partial<Product>) => art(id, '', { unit: 'kg', ...over });
    expect(weighedOffTheScale([kg('a', { scaleEnabled: false }), kg('b', {}), kg('c', { scaleEnabled: false, isActive: false }), art('d', '', { scaleEnabled: false, unit: 'pcs' })])).toBe(1);
  });
  it('sorts the articles to place by name, or by a figure largest first', () => {
    const list = [art('b', '', { name: 'Beurre', cost: 300, price: 400, stock: 2 }), art('a', '', { name: 'Ail', cost: 100, price: 500, stock: 9 }), art('c', '', { name: 'Cumin', cost: 0, price: 450, stock: 5 })];
    expect(sortedToPlace(list, 'name').map((p) => p.id)).toEqual(['a', 'b', 'c']);
    expect(sortedToPlace(list, 'cost').map((p) => p.id)).toEqual(['b', 'a', 'c']);
    expect(sortedToPlace(list, 'stock').map((p) => p.id)).toEqual(['a', 'c', 'b']);
    expect(sortedToPlace(list, 'margin').map((p) => p.id)).toEqual(['a', 'b', 'c']);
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
