// Answering the handover the previous cashier left on this register. The
// till stays blocked until custody is settled; the dialog cannot be
// dismissed, except back to sign-in when a manager must decide.
import { useRef, useState } from 'react';
import { callCore } from '../../data/commands';
import { failureMessage } from '../../data/refusal';
import { NOTE_CHARS } from '../../data/text_bounds';
import { useT } from '../../i18n/LanguageProvider';
import { readAmount } from '../payment/payment_math';
import { TillDialog, useMoney } from '../TillDialog';
import type { PendingHandover, WorkSession } from './cash_control';

interface HandoverAnswer {
  handover?: PendingHandover | null;
  session?: WorkSession | null;
  requiresManager?: boolean;
}

export function HandoverDialog({
  handover,
  onTaken,
  onCleared,
  onManagerNeeded,
  onBackToSignIn,
}: {
  handover: PendingHandover;
  onTaken(session: WorkSession): void;
  onCleared(): void;
  onManagerNeeded(handover: PendingHandover): void;
  onBackToSignIn(): void;
}) {
  const { t } = useT();
  const { money } = useMoney();
  const [step, setStep] = useState<'choose' | 'recount' | 'refuse'>('choose');
  const [amount, setAmount] = useState('');
  const [reason, setReason] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const inFlight = useRef(false);

  const answer = async (decision: 'accept' | 'recount' | 'refuse', extra: Record<string, unknown> = {}) => {
    if (inFlight.current) return;
    inFlight.current = true;
    setSending(true);
    setError(null);
    try {
      const reply = await callCore<HandoverAnswer>('handover_respond', { handoverId: handover.id, decision, ...extra });
      if (reply?.session) onTaken(reply.session);
      else if (reply?.requiresManager) onManagerNeeded({ ...handover, ...(reply.handover ?? {}), status: 'awaiting_manager' });
      else onCleared();
    } catch (failure) {
      setError(`${t('till.handover.error')} : ${failureMessage(failure)}`);
    } finally {
      inFlight.current = false;
      setSending(false);
    }
  };

  const recounted = readAmount(amount);
  const recountValid = recounted !== undefined && Number.isFinite(recounted) && recounted >= 0;

  return (
    <TillDialog title={t('till.handover.title')} testId="handover-dialog">
      <p className="muted">{t('till.handover.blocked')}</p>
      <dl className="till-figures">
        <div>
          <dt>{t('till.handover.from')}</dt>
          <dd>{handover.fromUserName ?? '—'}</dd>
        </div>
        <div>
          <dt>{t('till.handover.offered')}</dt>
          <dd>{money(handover.offeredAmount ?? 0)}</dd>
        </div>
      </dl>
      {handover.status === 'awaiting_manager' ? (
        <section>
          <h3>{t('till.handover.managerTitle')}</h3>
          <p>{t('till.handover.managerText')}</p>
          <div className="dialog-buttons">
            <button type="button" className="primary" onClick={onBackToSignIn}>
              {t('till.handover.backToSignIn')}
            </button>
          </div>
        </section>
      ) : step === 'choose' ? (
        <section>
          <p>{t('till.handover.acceptText')}</p>
          <div className="dialog-buttons">
            <button type="button" disabled={sending} onClick={() => setStep('refuse')}>
              {t('till.handover.refuse')}
            </button>
            <button type="button" disabled={sending} onClick={() => setStep('recount')}>
              {t('till.handover.recount')}
            </button>
            <button type="button" className="primary" disabled={sending} onClick={() => void answer('accept')}>
              {t('till.handover.accept')}
            </button>
          </div>
        </section>
      ) : step === 'recount' ? (
        <section>
          <label>
            {t('till.handover.recounted')}
            <input autoFocus inputMode="decimal" value={amount} onChange={(e) => setAmount(e.target.value)} />
          </label>
          <p className="destructive">{t('till.handover.recountWarning')}</p>
          <div className="dialog-buttons">
            <button type="button" disabled={sending} onClick={() => setStep('choose')}>
              {t('till.handover.back')}
            </button>
            <button
              type="button"
              className="primary"
              disabled={sending || !recountValid}
              onClick={() => void answer('recount', { recountedAmount: recounted })}
            >
              {t('till.handover.confirmRecount')}
            </button>
          </div>
        </section>
      ) : (
        <section>
          <label>
            {t('till.handover.refuseReason')}
            <textarea
              autoFocus
              value={reason}
              maxLength={NOTE_CHARS}
              placeholder={t('till.handover.refuseHint')}
              onChange={(e) => setReason(e.target.value)}
            />
          </label>
          <p className="muted">{t('till.handover.refuseText')}</p>
          <div className="dialog-buttons">
            <button type="button" disabled={sending} onClick={() => setStep('choose')}>
              {t('till.handover.back')}
            </button>
            <button
              type="button"
              className="destructive"
              disabled={sending || reason.trim() === ''}
              onClick={() => void answer('refuse', { note: reason.trim() })}
            >
              {t('till.handover.confirmRefuse')}
            </button>
          </div>
        </section>
      )}
      {error && (
        <p className="destructive" role="alert">
          {error}
        </p>
      )}
    </TillDialog>
  );
}
