import { describe, expect, it } from 'vitest';
import { decodeFromTable, encodeInTable, readCodeTable, selectCodeTable } from './code_table';

describe('thermal text in the printer\'s character table', () => {
  it.each([
    ['cp858', 'Crème brûlée à 240,00 DA — 5 €', 'Crème brûlée à 240,00 DA - 5 €'],
    ['cp850', 'Œufs façon « maison »', '?ufs façon « maison »'],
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

  it('selects CP858 unless the profile names a table it knows', () => {
    expect(selectCodeTable(readCodeTable(undefined))).toEqual([0x1b, 0x74, 19]);
    expect(selectCodeTable(readCodeTable('CP-850'))).toEqual([0x1b, 0x74, 2]);
    expect(readCodeTable('utf-8')).toBe('cp858');
  });
});
