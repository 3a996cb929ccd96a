// Cash into or out of the drawer. The balance is not shown to the cashier;
// a withdrawal above it is refused here, and the core checks it again. A
// movement refused for its day shows the way forward (DayForward).
import { useState } from 'react';
import { callCore } from '../../data/commands';
import { failureMessage } from '../../data/refusal';
import { NOTE_CHARS } from '../../data/text_bounds';
import { triesOfOneWrite } from '../../data/write_once';
import { useT } from '../../i18n/LanguageProvider';
import { TillDialog, useMoney } from '../TillDialog';
import { DayForward, useDayForward } from '../protocol/DayForward';
import { checkCashAmount, type CashMovement } from './movements';

export interface CashMoveContext {
  registerId: string;
  businessDate: string;
  sessionId: string;
  shiftId: string | null;
  user: { id: string; name: string };
}

export function CashMoveDialog({
  kind,
  balance,
  prepare,
  onDone,
  onClose,
}: {
  kind: 'add' | 'remove';
  balance: number | null;
  /** Obtains the work session (it may start one); undefined stops the movement. */
  prepare(): Promise<CashMoveContext | undefined>;
  onDone(movement: CashMovement): void;
  onClose(): void;
}) {
  const { t } = useT();
  const { currency } = useMoney();
  const [amount, setAmount] = useState('');
  const [note, setNote] = useState('');
  const [error, setError] = useState<{ title: string; text?: string } | null>(null);
  const [busy, setBusy] = useState(false);
  // One movement per opening of the dialog: sent again after a lost reply,
  // its amount or note edited or not, it goes under the same id, the core
  // books it once and answers with the one it stored.
  const [write] = useState(() => ({ id: `mov-${crypto.randomUUID()}`, send: triesOfOneWrite<CashMovement | null>((args) => callCore('cash_create', args)) }));
  const forward = useDayForward();

  const submit = async () => {
    if (busy) return;
    forward.clear();
    const checked = checkCashAmount(amount, kind, balance);
    if (!checked.ok) {
      setError(
        checked.error === 'insufficient'
          ? { title: t('till.cash.insufficient'), text: t('till.cash.insufficientText') }
          : { title: t('till.cash.invalid'), text: t(checked.error === 'too-large' ? 'till.freePrice.tooLarge' : 'till.cash.positive') },
      );
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const ctx = await prepare();
      if (!ctx) return;
      const now = new Date();
      const text = note.trim() === '' ? t('till.cash.defaultNote') : note.trim();
      const draft: CashMovement = {
        id: write.id,
        type: kind,
        amount: checked.amount,
        timestamp: now.toISOString(),
        note: text,
        userId: ctx.user.id,
        userName: ctx.user.name,
        registerId: ctx.registerId,
        businessDate: ctx.businessDate,
        sessionId: ctx.sessionId,
        shiftId: ctx.shiftId,
      };
      const stored = await write.send({ movement: draft });
      onDone(stored && typeof stored === 'object' ? stored : draft);
    } catch (failure) {
      // A refusal for the day is shown with its way forward instead.
      setError((await forward.consider(failure, { drawer: true })) ? null : { title: failureMessage(failure) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <TillDialog title={t(kind === 'add' ? 'till.cash.inTitle' : 'till.cash.outTitle')} onClose={onClose} testId="cash-dialog" tour="cash.dialog">
      <p className="muted">{t('till.cash.balanceHidden')}</p>
      <label>
        {t('till.cash.amount', { currency })}
        <input
          autoFocus
          inputMode="decimal"
          value={amount}
          onChange={(e) => setAmount(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void submit();
          }}
        />
      </label>
      <label>
        {t('till.cash.note')}
        <input value={note} maxLength={NOTE_CHARS} onChange={(e) => setNote(e.target.value)} />
      </label>
      {error && (
        <p className="destructive" role="alert">
          <strong>{error.title}</strong> {error.text}
        </p>
      )}
      <DayForward refusal={forward.refusal} clear={forward.clear} retry={submit} />
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          {t('common.cancel')}
        </button>
        <button type="button" className="primary" disabled={busy} onClick={() => void submit()}>
          {t('till.ok')}
        </button>
      </div>
    </TillDialog>
  );
}
