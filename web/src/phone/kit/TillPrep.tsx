// Preparing this phone's till before money moves in its drawer (a sale, a
// payment collected, a refund, a cash movement or expense): the bound
// register, the day opened (with the float asked in full cash control), a
// day left open from before closed first, and the person's work session on
// it.
import { useRef, useState, type ReactNode } from 'react';
import { ModalDialog } from '../../components/ModalDialog';
import { callCore } from '../../data/commands';
import { logEntry } from '../../data/log';
import { readRefusal } from '../../data/refusal';
import { useT } from '../../i18n/LanguageProvider';
import { useRegisterBinding, useRegisterBindingRecovery } from '../../shell/RegisterBindingProvider';
import { useUserStore } from '../../signin/UserStoreProvider';
import { loadDayStatus } from '../../till/protocol/day_status';
import { CASH_CONTROL_KEY, localDay, readCashControlMode, readRememberedFloat, readOpeningFloat, rememberedFloatKey, type RegisterShift } from '../../till/protocol/cash_control';
import { blockerText, closeDay } from './day_close';
import { formatBusinessDate } from '../../i18n/formats';

export interface TillContext {
  registerId: string;
  businessDate: string;
  sessionId: string;
  shiftId: string;
}

/** What stopped a preparation, in the person's words (no register, a day that did not open). */
export class PrepRefusal extends Error {
  constructor(text: string) {
    super(text);
    this.name = 'PrepRefusal';
  }
}

/** A preparation the person stopped (closed a dialog): nothing to tell. */
export class PrepStopped extends Error {
  constructor() {
    super('');
    this.name = 'PrepStopped';
  }
}

type Dialog = { kind: 'float'; remembered?: number } | { kind: 'stale'; date: string; problem?: string } | null;

export function useTillPrep(): { prepare: () => Promise<TillContext>; boundRegister: () => Promise<string>; dialogs: ReactNode } {
  const { t, language } = useT();
  const { binding } = useRegisterBinding();
  const { refresh: refreshBinding } = useRegisterBindingRecovery();
  const store = useUserStore();
  const [dialog, setDialog] = useState<Dialog>(null);
  const answer = useRef<((v: unknown) => void) | undefined>();
  const [float, setFloat] = useState('');
  const [busy, setBusy] = useState(false);

  const ask = <T,>(d: Dialog) =>
    new Promise<T | undefined>((resolve) => {
      answer.current = resolve as (v: unknown) => void;
      setDialog(d);
    });
  const done = (v: unknown) => {
    setDialog(null);
    answer.current?.(v);
    answer.current = undefined;
  };

  /** The bound register; the app learns it as it starts, so a tap before that asks the core. */
  const boundRegister = async (): Promise<string> => {
    const known = String(binding?.registerId ?? '');
    if (known !== '') return known;
    const status = await callCore<{ binding?: { registerId?: unknown } | null }>('register_binding_status').catch(() => null);
    const registerId = String(status?.binding?.registerId ?? '');
    if (registerId !== '') void refreshBinding();
    return registerId;
  };

  const closedFirst = async (date: string) => {
    if (!(await ask<boolean>({ kind: 'stale', date }))) throw new PrepStopped();
  };

  const prepare = async (): Promise<TillContext> => {
    const registerId = await boundRegister();
    if (registerId === '') throw new PrepRefusal(t('phone.sell.noRegister'));
    const person = store.currentUser;
    for (;;) {
      const businessDate = localDay(new Date());
      // The register's open shift whatever its date: one of an earlier day
      // is closed before today's opens (an undated one is today's).
      let shift = await callCore<RegisterShift | null>('shift_get_active', { registerId });
      if (shift && shift.businessDate && shift.businessDate !== businessDate) {
        await closedFirst(shift.businessDate);
        continue;
      }
      if (!shift) {
        const mode = readCashControlMode(await callCore('settings_get', { key: CASH_CONTROL_KEY }).catch(() => null));
        // The day opens on what the drawer was left with at the last
        // closure, as the core knows it; the float typed here last time
        // serves only a core that cannot say. Opening on another amount
        // would book the difference as cash that went missing.
        const carried = (await loadDayStatus())?.carried;
        const remembered = carried ?? readRememberedFloat(await callCore('settings_get', { key: rememberedFloatKey(registerId) }).catch(() => null));
        let opening = remembered ?? 0;
        if (mode === 'full') {
          setFloat(remembered === undefined ? '' : String(remembered));
          const typed = await ask<number>({ kind: 'float', remembered });
          if (typed === undefined) throw new PrepStopped();
          opening = typed;
        }
        try {
          shift = await callCore<RegisterShift | null>('shift_ensure_active', {
            registerId,
            userId: person?.id ?? '',
            userName: person?.name ?? '',
            openingFloat: opening,
            businessDate,
          });
        } catch (error) {
          // Another till of the shop still has an earlier day open.
          const refusal = readRefusal(error);
          const open = refusal?.code === 'day.previous-open' ? refusal.values.open : undefined;
          if (typeof open !== 'string' || open === '') throw error;
          await closedFirst(open);
          continue;
        }
        if (!shift) throw new PrepRefusal(t('phone.sell.dayNotOpened'));
        void callCore('settings_save', { key: rememberedFloatKey(registerId), value: opening }).catch(() => undefined);
      }
      const session =
        (await callCore<{ id: string } | null>('session_get_active', { registerId, businessDate })) ??
        (await callCore<{ id: string }>('session_start', { registerId, businessDate }));
      return { registerId, businessDate, sessionId: session.id, shiftId: shift.id };
    }
  };

  const closeStale = async (date: string) => {
    setBusy(true);
    try {
      const mode = readCashControlMode(await callCore('settings_get', { key: CASH_CONTROL_KEY }).catch(() => null));
      const out = await closeDay(date, mode);
      if (out.kind === 'closed') done(true);
      else {
        const reasons = language === 'fr' ? t('ps.stale.blocked', { reasons: blockerText(out.blockers, t) }) : t('treasury.closure.blocked');
        setDialog({ kind: 'stale', date, problem: reasons });
      }
    } catch (error) {
      logEntry('warn', '[phone] closing the previous day failed', { error: String(error) });
      setDialog({ kind: 'stale', date, problem: t('phone.checkout.failed') });
    } finally {
      setBusy(false);
    }
  };

  const dialogs = (
    <>
      {dialog?.kind === 'float' && (
        <ModalDialog title={t('phone.float.title')} className="phone-sheet" onClose={() => done(undefined)}>
          <form className="ps-sheet-form" onSubmit={(e) => { e.preventDefault(); done(readOpeningFloat(float)); }}>
            <p>{t('phone.float.text')}</p>
            <input inputMode="decimal" aria-label={t('phone.float.title')} autoFocus value={float} onChange={(e) => setFloat(e.target.value)} />
            <button type="submit" className="primary">
              {t('phone.float.open')}
            </button>
          </form>
        </ModalDialog>
      )}
      {dialog?.kind === 'stale' && (
        <ModalDialog title={t('phone.sell.staleDay', { date: formatBusinessDate(dialog.date, language) })} className="phone-sheet" onClose={() => done(false)} testId="stale-day">
          <div className="ps-sheet-form">
            <p>{t('ps.stale.text')}</p>
            {dialog.problem && (
              <p className="ps-error" role="alert">
                {dialog.problem}
              </p>
            )}
            <button type="button" className="primary" disabled={busy} onClick={() => void closeStale(dialog.date)}>
              {t('ps.stale.close', { date: formatBusinessDate(dialog.date, language) })}
            </button>
          </div>
        </ModalDialog>
      )}
    </>
  );
  return { prepare, boundRegister, dialogs };
}

/**
 * The till prepared, or undefined when it could not be (the person stopped
 * it, or `tell` was given what went wrong: the preparation's own text, else
 * `fallback`).
 */
export async function preparedTill(prepare: () => Promise<TillContext>, tell: (text: string) => void, fallback: string): Promise<TillContext | undefined> {
  try {
    return await prepare();
  } catch (error) {
    if (error instanceof PrepStopped) return undefined;
    logEntry('warn', '[phone] preparing the till failed', { error: String(error) });
    tell(error instanceof Error && error.message !== '' ? error.message : fallback);
    return undefined;
  }
}
