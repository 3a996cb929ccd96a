// A write refused for its day (closed, not open, or no session of the
// user) shows the refusal and the way forward beside it, instead of a dead
// end: opening today through the till's own day dialog, starting the
// user's session, or the next business date; then the write is sent again.
import { useCallback, useState } from 'react';
import { failureMessage, refusalCode } from '../../data/refusal';
import { boundRegisterId } from '../../purchases/purchase_data';
import { useRegisterBinding } from '../../shell/RegisterBindingProvider';
import { useUserStore } from '../../signin/UserStoreProvider';
import { formatBusinessDate } from '../../i18n/formats';
import { useT } from '../../i18n/LanguageProvider';
import { localDay } from './cash_control';
import { DayDialog } from './DayDialog';
import { dayOffer, ensureOwnSession, openDayForWrite, type DayOffer, type DayWrite } from './day_forward';
import { loadDayStatus } from './day_status';

export interface DayRefusal {
  offer: DayOffer;
  /** The refusal as the core's code reads in the user's language. */
  text: string;
}

/** The last refusal for a day, with its offer; `consider` answers whether a failure was one. */
export function useDayForward() {
  const [refusal, setRefusal] = useState<DayRefusal | null>(null);
  const consider = useCallback(async (failure: unknown, write: DayWrite): Promise<boolean> => {
    const code = refusalCode(failure);
    if (code !== 'day.closed' && code !== 'day.required' && code !== 'session.required') {
      setRefusal(null);
      return false;
    }
    const offer = dayOffer(code, await loadDayStatus(), write, localDay(new Date()));
    setRefusal(offer ? { offer, text: failureMessage(failure) } : null);
    return offer !== null;
  }, []);
  const clear = useCallback(() => setRefusal(null), []);
  return { refusal, consider, clear };
}

export function DayForward({
  refusal,
  clear,
  retry,
}: {
  refusal: DayRefusal | null;
  clear: () => void;
  /** Sends the write again, dated `day` when the offer was a date. */
  retry: (day?: string) => Promise<void> | void;
}) {
  const { t, language } = useT();
  const { binding } = useRegisterBinding();
  const { currentUser } = useUserStore();
  const [opening, setOpening] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  if (!refusal) return null;
  const { offer } = refusal;
  const day = formatBusinessDate(offer.day, language);
  const registerId = boundRegisterId(binding);
  const opener = registerId && currentUser ? { registerId, user: { id: currentUser.id, name: currentUser.name } } : null;

  /** Takes the step (opening the day, or only the session), then writes again. */
  const go = async (step: () => Promise<void>, opensDay: boolean, dated?: string) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await step();
    } catch (failure) {
      // A session refused (another cashier holds the drawer, say) says so in its own words.
      setError(opensDay ? t('till.day.forward.failed', { error: failureMessage(failure) }) : failureMessage(failure));
      return;
    } finally {
      setBusy(false);
    }
    clear();
    await retry(dated);
  };

  const label =
    offer.kind === 'open'
      ? t('till.day.forward.open', { day })
      : offer.kind === 'session'
        ? t('till.day.forward.session')
        : offer.kind === 'date'
          ? t('till.day.forward.date', { day })
          : null;
  // Opening or a session needs this window's register and its user.
  const possible = offer.kind === 'date' || (offer.kind !== 'wait' && opener !== null);

  return (
    <>
      <div className="till-notice destructive" role="alert" data-testid="day-forward">
        <strong>{refusal.text}</strong>
        {offer.kind === 'wait' && <p>{t('till.day.forward.wait', { day, next: formatBusinessDate(offer.next, language) })}</p>}
        {error && <p>{error}</p>}
        {label && possible && (
          <div className="dialog-buttons">
            <button
              type="button"
              className="primary"
              disabled={busy}
              onClick={() => {
                if (offer.kind === 'open') setOpening(true);
                else if (offer.kind === 'session' && opener) void go(() => ensureOwnSession(opener, offer.day), false);
                else void go(async () => {}, false, offer.day);
              }}
            >
              {label}
            </button>
          </div>
        )}
      </div>
      {/* Outside the notice, so the dialog keeps its own colours. */}
      {opening && opener && (
        <DayDialog
          userName={opener.user.name}
          onCancel={() => setOpening(false)}
          onOpen={async (float) => {
            setOpening(false);
            await go(() => openDayForWrite(opener, offer.day, float), true);
          }}
        />
      )}
    </>
  );
}
