// Rules of the backup block and the danger zone that need no screen.

export interface BackupPolicy {
  enabled: boolean;
  directory: string;
  intervalHours: number;
  retentionCount: number;
}

export interface BackupStatus {
  lastAttemptAt?: string | null;
  lastSuccessAt?: string | null;
  lastPath?: string | null;
  error?: string | null;
}

export interface BackupOverview {
  policy: BackupPolicy;
  status: BackupStatus;
  driver?: string;
  recoveryCode: string | null;
  environmentKey: boolean;
}

const whole = (v: unknown, least: number, fallback: number): number => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? Math.max(least, Math.round(n)) : fallback;
};

/** The interval in hours (at least 1) and the number kept (at least 2). */
export const intervalHours = (v: unknown): number => whole(v, 1, 24);
export const retentionCount = (v: unknown): number => whole(v, 2, 14);

const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

/** The core's overview, read defensively. */
export function readOverview(value: unknown): BackupOverview | undefined {
  if (!value || typeof value !== 'object') return undefined;
  const v = value as Record<string, unknown>;
  const p = (v.policy ?? {}) as Record<string, unknown>;
  const s = (v.status ?? {}) as Record<string, unknown>;
  return {
    policy: {
      enabled: p.enabled === true,
      directory: typeof p.directory === 'string' ? p.directory : '',
      intervalHours: intervalHours(p.intervalHours),
      retentionCount: retentionCount(p.retentionCount),
    },
    status: { lastAttemptAt: text(s.lastAttemptAt), lastSuccessAt: text(s.lastSuccessAt), lastPath: text(s.lastPath), error: text(s.error) },
    driver: typeof v.driver === 'string' ? v.driver : undefined,
    recoveryCode: text(v.recoveryCode),
    environmentKey: v.environmentKey === true,
  };
}

/** Every character but the hyphens hidden. */
export const maskRecoveryCode = (code: string): string => code.replace(/[^-]/g, '•');

/**
 * Copies the code; when the clipboard refuses, the code is revealed instead
 * so that it can be written down.
 */
export async function copyRecoveryCode(
  code: string,
  writeText: ((text: string) => Promise<void>) | undefined,
): Promise<'copied' | 'revealed'> {
  try {
    if (!writeText) throw new Error('no clipboard');
    await writeText(code);
    return 'copied';
  } catch {
    return 'revealed';
  }
}

/** The default name of a plain copy: "KR-backup-" + today's date + ".sqlite". */
export function exportFileName(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `KR-backup-${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}.sqlite`;
}

/** Presses of the reset: 0 "Réinitialiser…", 1 "Confirmer la réinitialisation", 2 "Effacer définitivement", 3 wipes. */
export const WIPE_PRESSES = 3;
export const wipePressesLeft = (pressed: number): number => Math.max(0, WIPE_PRESSES - pressed);
