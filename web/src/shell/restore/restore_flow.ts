// The restore dialog's last step apart from the screen: replace this PC's
// data with the chosen copy, and read the core's answer.
import { failureMessage } from '../../data/refusal';
import { isOpenDayHereRefusal, isOpenDayRefusal, salesNotRestored, type RestoreForm } from './restore_rules';

export type Core = <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;

export type RestoreOutcome =
  | { kind: 'done'; safetyBackupPath?: string; salesNotRestored: number }
  // A day is open (on the old PC, or on this one when `here`): the take-over
  // box must be ticked to try again.
  | { kind: 'openDay'; here: boolean }
  | { kind: 'failed'; text: string };

export async function restoreCopy(core: Core, path: string, form: RestoreForm, takeOverOpenDay: boolean): Promise<RestoreOutcome> {
  try {
    const answer = await core<{ safetyBackupPath?: unknown; salesNotRestored?: unknown } | null>('db_backup_restore', {
      path,
      moveToThisPc: form === 'move',
      takeOverOpenDay,
    });
    const safety = answer?.safetyBackupPath;
    return {
      kind: 'done',
      safetyBackupPath: typeof safety === 'string' && safety !== '' ? safety : undefined,
      salesNotRestored: salesNotRestored(answer),
    };
  } catch (e) {
    const text = failureMessage(e);
    if (isOpenDayHereRefusal(text)) return { kind: 'openDay', here: true };
    return isOpenDayRefusal(text) ? { kind: 'openDay', here: false } : { kind: 'failed', text };
  }
}
