// The rules of the restore dialog that do not depend on the screen: which
// file is an encrypted archive, which refusals of the archive ask for the
// recovery code, and how the copy's summary reads.

/** The summary of a backup file, as its inspection answers it. */
export interface BackupSummary {
  fileSizeBytes: number;
  productCount: number;
  contactCount: number;
  saleCount: number;
  purchaseCount: number;
  fiscalDocumentCount: number;
  userCount: number;
}

export type RestoreForm = 'restore' | 'move';

/** Automatic backups are encrypted archives ending in ".krbk". */
export const isArchive = (path: string): boolean => /\.krbk$/i.test(path.trim());

/** The refusals of an archive that the recovery code may cure, as the core words them. */
export const ARCHIVE_CODES = ['codeRequired', 'wrongCode', 'legacyKey', 'damaged', 'notArchive'] as const;
export type ArchiveCode = (typeof ARCHIVE_CODES)[number];

/** The archive refusal an error text is, if it is one (the bare code is the whole text). */
export function archiveRefusal(text: string): ArchiveCode | undefined {
  const t = text.trim();
  return (ARCHIVE_CODES as readonly string[]).includes(t) ? (t as ArchiveCode) : undefined;
}

/** The old PC closed the copy with its day still open: the take-over box must be ticked. */
export const isOpenDayRefusal = (text: string): boolean => text.includes('openDayOnOldPc');

/** This PC's own day is open: its later writes would leave the books unless the box is ticked. */
export const isOpenDayHereRefusal = (text: string): boolean => text.includes('openDayOnThisPc');

/** The sales the restored books no longer hold, as the restore answers it (0 when absent). */
export const salesNotRestored = (answer: unknown): number => {
  const n = answer && typeof answer === 'object' ? (answer as Record<string, unknown>).salesNotRestored : undefined;
  return typeof n === 'number' && Number.isFinite(n) && n > 0 ? n : 0;
};

/** The recovery code as typed, in upper case (its dashes are kept; the core ignores them). */
export const recoveryCodeInput = (typed: string): string => typed.toUpperCase();

const count = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** Reads the inspection's answer; nothing when it is not a summary. */
export function readSummary(value: unknown): BackupSummary | undefined {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return undefined;
  const raw = value as Record<string, unknown>;
  const r = raw.summary && typeof raw.summary === 'object' ? (raw.summary as Record<string, unknown>) : raw;
  if (typeof r.fileSizeBytes !== 'number') return undefined;
  return {
    fileSizeBytes: count(r.fileSizeBytes),
    productCount: count(r.productCount),
    contactCount: count(r.contactCount),
    saleCount: count(r.saleCount),
    purchaseCount: count(r.purchaseCount),
    fiscalDocumentCount: count(r.fiscalDocumentCount),
    userCount: count(r.userCount),
  };
}

/** The file's size in MiB with one decimal. */
export const sizeInMiB = (bytes: number): number => Math.round((bytes / 1048576) * 10) / 10;

/** The path a shell file dialog answered, or nothing when it was cancelled. */
export const chosenPath = (answer: unknown): string | undefined => {
  const path = Array.isArray(answer) ? answer[0] : answer;
  return typeof path === 'string' && path !== '' ? path : undefined;
};
