import { describe, expect, it } from 'vitest';
import { decodeFromTable, encodeInTable, readCodeTable, selectCodeTable, writableInTable } from './code_table';

describe('thermal text in the printer\'s character table', () => {
  it.each([
    ['cp858', 'Crème brûlée à 240,00 DA — 5 €', 'Crème brûlée à 240,00 DA - 5 €'],
    ['cp850', 'Œufs façon « maison »', 'OEufs façon « maison »'],
    ['cp858', 'Crème brûlée œuf', 'Crème brûlée oeuf'],
    ['cp850', 'Gâteau 5 € · Łódź', 'Gâteau 5 EUR · Lódz'],
    ['cp437', 'Œuvre ½ Ø ő', 'OEuvre ½ O o'],
    ['cp437', 'Thé glacé', 'Thé glacé'],
    ['cp1252', 'Œufs l’été', 'Œufs l\'été'],
  ] as const)('%s: one byte a character, read back as the text', (table, text, back) => {
    const bytes = encodeInTable(text, table);
    expect(bytes.length).toBe([...back].length);
    expect(decodeFromTable(bytes, table)).toBe(back);
  });

  it('writes a decomposed accent as its one character, and Arabic never as UTF-8', () => {
    expect(Array.from(encodeInTable('e\u0301', 'cp858'))).toEqual([0x82]);
    expect(Array.from(encodeInTable('حليب 2', 'cp858'))).toEqual([0x3f, 0x3f, 0x3f, 0x3f, 0x20, 0x32]);
  });

  it.each([
    ['Crème brûlée œuf', true],
    ['Thé ½ · 5 €', true],
    ['Thé vert 茶', false],
    ['حليب', false],
  ])('tells whether %s prints in CP858 letters (%s), or must be drawn', (text, writable) => {
    expect(writableInTable(text, 'cp858')).toBe(writable);
    if (writable) expect(Array.from(encodeInTable(text, 'cp858'))).not.toContain(0x3f);
  });

  it('selects CP858 unless the profile names a table it knows', () => {
    expect(selectCodeTable(readCodeTable(undefined))).toEqual([0x1b, 0x74, 19]);
    expect(selectCodeTable(readCodeTable('CP-850'))).toEqual([0x1b, 0x74, 2]);
    expect(readCodeTable('utf-8')).toBe('cp858');
  });
});
