// "Mon tiroir": the cashier's own drawer (figures, own movements, cash in
// and out) and the end of the work session: a count (blind in mode "full"),
// a handover or no count, and the explanation a locked count asks for.
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { callCore } from '../../data/commands';
import { failureMessage } from '../../data/refusal';
import { NOTE_CHARS } from '../../data/text_bounds';
import { useT } from '../../i18n/LanguageProvider';
import type { Permissions } from '../../shell/permissions';
import { movementView, sessionMovements, type CashMovement, type TreasurySummary } from '../drawer/movements';
import { movementNoteText } from '../drawer/movement_note';
import { readAmount } from '../payment/payment_math';
import { TillDialog, useMoney } from '../TillDialog';
import { isLockedCount, type CashControlMode, type WorkSession } from './cash_control';
import type { DayNotice } from './useTillProtocol';

export interface DrawerDialogProps {
  userName: string;
  businessDate: string | null;
  mode: CashControlMode;
  session: WorkSession | null;
  registerId: string;
  permissions: Permissions;
  /** The register's day balance, null when withheld or unreadable. */
  balance: number | null;
  summaryFailed: boolean;
  movements: CashMovement[];
  notice: DayNotice | null;
  onClose(): void;
  onCash(kind: 'add' | 'remove'): void;
  onSession(session: WorkSession): void;
  onEnded(handedOver: boolean): void;
}

export function DrawerDialog(p: DrawerDialogProps) {
  const { t } = useT();
  const { money, currency } = useMoney();
  const navigate = useNavigate();
  const [own, setOwn] = useState<TreasurySummary | null | 'failed'>(null);
  const [counted, setCounted] = useState('');
  const [note, setNote] = useState('');
  const [handsOver, setHandsOver] = useState(false);
  const [explanation, setExplanation] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  // The session as the core answered its end: shown (counted, expected,
  // difference) before the cashier is signed out.
  const [ended, setEnded] = useState<{ session: WorkSession; handedOver: boolean } | null>(null);
  const session = p.session;
  const locked = isLockedCount(session);

  // The session's own sales come from a summary scoped to that session.
  useEffect(() => {
    if (!session || !p.permissions.canViewOwnSessionSales) return;
    let alive = true;
    callCore<TreasurySummary>('treasury_summary_get', {
      scope: { registerId: p.registerId, businessDate: session.businessDate, sessionId: session.id },
    }).then(
      (s) => alive && setOwn(s),
      () => alive && setOwn('failed'),
    );
    return () => {
      alive = false;
    };
  }, [session, p.registerId, p.permissions.canViewOwnSessionSales]);

  const end = async (amount: number | undefined, sendNote: string, hand: boolean) => {
    if (!session || sending) return;
    setSending(true);
    setError(null);
    try {
      const args: Record<string, unknown> = {
        sessionId: session.id,
        handsOver: hand,
      };
      if (amount !== undefined) args.actualCash = amount;
      if (sendNote.trim() !== '') args.note = sendNote.trim();
      const answer = await callCore<WorkSession>('session_end', args);
      if (isLockedCount(answer)) p.onSession(answer);
      else setEnded({ session: answer ?? session, handedOver: hand });
    } catch (failure) {
      setError(failureMessage(failure));
    } finally {
      setSending(false);
    }
  };

  const declare = () => {
    if (counted.trim() === '') return;
    const amount = readAmount(counted);
    if (amount === undefined || !Number.isFinite(amount) || amount < 0) {
      setError(t('till.drawer.countInvalid'));
      return;
    }
    void end(amount, note, p.mode !== 'off' && handsOver);
  };

  const choices = (
    <fieldset className="till-choices">
      <label>
        <input type="radio" name="money" checked={!handsOver} onChange={() => setHandsOver(false)} />
        <strong>{t('till.drawer.closes')}</strong> <span className="muted">{t('till.drawer.closesText')}</span>
      </label>
      <label>
        <input type="radio" name="money" checked={handsOver} onChange={() => setHandsOver(true)} />
        <strong>{t('till.drawer.handover')}</strong> <span className="muted">{t('till.drawer.handoverText')}</span>
      </label>
    </fieldset>
  );

  const salesFigure = !session
    ? '—'
    : !p.permissions.canViewOwnSessionSales
      ? t('till.drawer.salesHidden')
      : own === 'failed'
        ? t('till.drawer.unavailable')
        : own
          ? money(own.salesRevenue ?? 0)
          : '…';
  // Without the expected balance, no figure it could be worked out from is
  // shown either (the opening and the movements' amounts): all or nothing.
  // A sale's amount is also withheld without the own-sales right (the core
  // sends it as 0, which must not read as a sale of nothing).
  const masked = !p.permissions.canViewOwnExpectedCash;
  const expectedFigure = masked
    ? t('till.drawer.hidden')
    : p.summaryFailed || p.balance === null
      ? t('till.drawer.unavailable')
      : money(p.balance);
  const mine = session ? sessionMovements(p.movements, session.id) : [];

  if (ended) return <EndedSummary {...ended} onDone={() => p.onEnded(ended.handedOver)} />;

  return (
    <TillDialog title={t('till.drawer.title')} onClose={p.onClose} testId="drawer-dialog" wide>
      {p.notice && (
        <div className="till-notice destructive" role="alert">
          <strong>{p.notice.title}</strong> {p.notice.description}
        </div>
      )}
      <p>
        {p.userName} · {p.businessDate ?? t('till.drawer.dayNotOpen')}
      </p>
      <dl className="till-figures">
        <div>
          <dt>{t('till.drawer.sessionOpening')}</dt>
          <dd data-testid="drawer-opening">{!session ? '—' : masked ? t('till.drawer.hidden') : money(session.openingCash ?? 0)}</dd>
        </div>
        <div>
          <dt>{t('till.drawer.expected')}</dt>
          <dd data-testid="drawer-expected">{expectedFigure}</dd>
        </div>
        <div>
          <dt>{t('till.drawer.session')}</dt>
          <dd>{session ? t('till.drawer.active') : t('till.drawer.none')}</dd>
        </div>
        <div>
          <dt>{t('till.drawer.mySales')}</dt>
          <dd>{salesFigure}</dd>
        </div>
      </dl>
      <h3>{t('till.drawer.myMovements')}</h3>
      {mine.length === 0 ? (
        <p className="muted">{t('till.drawer.noMovements')}</p>
      ) : (
        <ul className="till-movements" data-testid="drawer-movements">
          {mine.map((m) => {
            const v = movementView(m.type);
            const note = movementNoteText(m.note, t);
            return (
              <li key={m.id}>
                <span>{v.codeKey ? t(v.codeKey) : v.code}</span> <span>{v.labelKey ? t(v.labelKey) : ''}</span>{' '}
                {note !== '' && <span className="muted">{note}</span>}{' '}
                <strong>
                  {masked || (m.type === 'sale' && !p.permissions.canViewOwnSessionSales) ? (
                    t('till.drawer.hidden')
                  ) : (
                    <>
                      {v.sign}
                      {money(Math.abs(m.amount))}
                    </>
                  )}
                </strong>
              </li>
            );
          })}
        </ul>
      )}
      <div className="dialog-buttons">
        <button
          type="button"
          disabled={!session || !p.permissions.canPerformCashIn}
          onClick={() => p.onCash('add')}
        >
          {t('till.drawer.cashIn')}
        </button>
        <button
          type="button"
          disabled={!session || !p.permissions.canPerformCashOut}
          onClick={() => p.onCash('remove')}
        >
          {t('till.drawer.cashOut')}
        </button>
      </div>

      {session && !locked && (
        <section className="till-end" data-testid="drawer-end">
          <h3>{p.mode === 'full' ? t('till.drawer.blindTitle') : t('till.drawer.endTitle')}</h3>
          <p className="muted">{p.mode === 'full' ? t('till.drawer.blindText') : t('till.drawer.endText')}</p>
          <label>
            {p.mode === 'full' ? t('till.drawer.counted', { currency }) : t('till.drawer.countedOptional')}
            <input
              inputMode="decimal"
              value={counted}
              onChange={(e) => setCounted(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') declare();
              }}
            />
          </label>
          <label>
            {t('till.drawer.note')}
            <input value={note} maxLength={NOTE_CHARS} onChange={(e) => setNote(e.target.value)} />
          </label>
          {p.mode !== 'off' && (
            <>
              <h4>{t('till.drawer.whereMoney')}</h4>
              {choices}
            </>
          )}
          {error && <p className="destructive" role="alert">{error}</p>}
          <div className="dialog-buttons">
            {p.mode !== 'full' && (
              <button type="button" disabled={sending} onClick={() => void end(undefined, note, p.mode !== 'off' && handsOver)}>
                {t('till.drawer.closeWithoutCount')}
              </button>
            )}
            <button type="button" className="primary" disabled={sending || counted.trim() === ''} onClick={declare}>
              {t('till.drawer.declare')}
            </button>
          </div>
        </section>
      )}

      {session && locked && (
        <section className="till-end" data-testid="drawer-locked">
          <h3>{t('till.drawer.lockedTitle')}</h3>
          <p>{t('till.drawer.lockedAmount', { amount: money(session.actualCash ?? 0) })}</p>
          <p className="destructive">{t('till.drawer.lockedText')}</p>
          <h4>{t('till.drawer.afterValidation')}</h4>
          {choices}
          <label>
            {t('till.drawer.explanation')}
            <textarea
              value={explanation}
              maxLength={NOTE_CHARS}
              placeholder={t('till.drawer.explanationHint')}
              onChange={(e) => setExplanation(e.target.value)}
            />
          </label>
          {error && <p className="destructive" role="alert">{error}</p>}
          <div className="dialog-buttons">
            <button
              type="button"
              className="primary"
              disabled={sending || explanation.trim() === ''}
              onClick={() => void end(session.actualCash ?? 0, explanation, handsOver)}
            >
              {t('till.drawer.justify')}
            </button>
          </div>
        </section>
      )}

      <p className="muted">{t('till.drawer.footer')}</p>
      <div className="dialog-buttons">
        {p.permissions.canViewDayTreasury && (
          <button type="button" onClick={() => navigate('/management/cash')}>
            {t('till.drawer.fullTreasury')}
          </button>
        )}
        <button type="button" onClick={p.onClose}>
          {t('common.close')}
        </button>
      </div>
    </TillDialog>
  );
}

/**
 * The end of the session as recorded: what was counted, and the expected
 * balance and the difference when the core gives them to this account
 * (a blind count keeps them for the manager). Closing it signs out.
 */
function EndedSummary({ session, handedOver, onDone }: { session: WorkSession; handedOver: boolean; onDone(): void }) {
  const { t } = useT();
  const { money } = useMoney();
  const counted = typeof session.actualCash === 'number' ? session.actualCash : null;
  const expected = typeof session.expectedCash === 'number' ? session.expectedCash : null;
  const difference =
    typeof session.variance === 'number' ? session.variance : counted !== null && expected !== null ? counted - expected : null;
  return (
    <TillDialog
      title={handedOver ? t('till.drawer.handedOver') : t('till.drawer.ended')}
      onClose={onDone}
      testId="drawer-ended"
    >
      <p>{handedOver ? t('till.drawer.handedOverText') : t('till.drawer.endedText')}</p>
      <dl className="till-figures till-figures-3">
        <div>
          <dt>{t('till.drawer.summaryCounted')}</dt>
          <dd data-testid="ended-counted">{counted === null ? t('till.drawer.summaryNotCounted') : money(counted)}</dd>
        </div>
        <div>
          <dt>{t('till.drawer.summaryExpected')}</dt>
          <dd data-testid="ended-expected">{expected === null ? t('till.drawer.hidden') : money(expected)}</dd>
        </div>
        <div>
          <dt>{t('till.drawer.summaryDifference')}</dt>
          <dd data-testid="ended-difference">
            {difference === null ? t('till.drawer.hidden') : `${difference > 0.005 ? '+' : ''}${money(difference)}`}
          </dd>
        </div>
      </dl>
      <div className="dialog-buttons">
        <button type="button" className="primary" onClick={onDone}>
          {t('till.drawer.summaryDone')}
        </button>
      </div>
    </TillDialog>
  );
}
