import { describe, expect, it } from 'vitest';
import { archiveRefusal, isArchive, isOpenDayRefusal, readSummary, recoveryCodeInput, sizeInMiB } from './restore_rules';

describe('the restore dialog rules', () => {
  it.each([
    ['C:/sauvegardes/KR-2026-12-01.krbk', true],
    ['/home/kr/auto.KRBK ', true],
    ['/home/kr/KR-backup-2026-12-01.sqlite', false],
    ['/home/kr/krbk.db', false],
  ])('%s is an encrypted archive: %s', (path, archive) => {
    expect(isArchive(path)).toBe(archive);
  });

  it.each([
    ['codeRequired', 'codeRequired'],
    [' wrongCode\n', 'wrongCode'],
    ['damaged', 'damaged'],
    ['notArchive', 'notArchive'],
    ['legacyKey', 'legacyKey'],
    ['the archive is damaged', undefined],
    ['WrongCode', undefined],
    ['Command backup_archive_open not found', undefined],
  ])('the refusal %j asks for the recovery code as %s', (text, code) => {
    expect(archiveRefusal(text)).toBe(code);
  });

  it('recognises the open day left on the old PC anywhere in the text', () => {
    expect(isOpenDayRefusal('restore refused: openDayOnOldPc (2026-12-01)')).toBe(true);
    expect(isOpenDayRefusal('Échec')).toBe(false);
  });

  it('reads the summary, bare or inside the export answer, and nothing else', () => {
    const summary = { fileSizeBytes: 3_250_586, productCount: 12, contactCount: 3, saleCount: 40, purchaseCount: 2, fiscalDocumentCount: 1, userCount: 2 };
    expect(readSummary(summary)).toEqual(summary);
    expect(readSummary({ path: '/x', safetyBackupPath: null, summary })).toEqual(summary);
    expect(readSummary({ fileSizeBytes: 10 })).toEqual({ fileSizeBytes: 10, productCount: 0, contactCount: 0, saleCount: 0, purchaseCount: 0, fiscalDocumentCount: 0, userCount: 0 });
    expect(readSummary(null)).toBeUndefined();
    expect(readSummary('ok')).toBeUndefined();
    expect(sizeInMiB(summary.fileSizeBytes)).toBe(3.1);
    expect(recoveryCodeInput('abcd-ef12')).toBe('ABCD-EF12');
  });
});
