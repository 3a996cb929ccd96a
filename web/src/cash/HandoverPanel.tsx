// Handovers waiting on a manager: the list of the day's and the decision on
// one ("Attribuer le tiroir" at a retained amount, or "Annuler la
// passation"). Shown by both forms of the treasury, since an unresolved
// handover blocks the day's closure in every mode.
import { useState } from 'react';
import { callCore } from '../data/commands';
import { failureMessage } from '../data/refusal';
import { useT } from '../i18n/LanguageProvider';
import { useMoney } from '../till/TillDialog';
import { amountAtLeastZero } from './treasury_rules';

export interface Handover {
  id: string;
  status: string;
  offeredAmount: number;
  recountedAmount?: number | null;
  fromUserName: string;
  claimedByUserName?: string | null;
  registerId: string;
}

const num = (text: string): number => (text.trim() === '' ? NaN : Number(text.replace(',', '.')));

export default function HandoverPanel({
  handovers,
  onDone,
  report,
}: {
  handovers: readonly Handover[];
  onDone: () => Promise<void>;
  report: (m: { text: string; bad: boolean } | null) => void;
}) {
  const { t } = useT();
  const { money } = useMoney();
  const [decision, setDecision] = useState<{ id: string; amount: string; note: string } | null>(null);
  const [busy, setBusy] = useState(false);

  const resolve = async (action: 'resolve' | 'cancel') => {
    if (!decision || busy) return;
    const amount = num(decision.amount);
    if (action === 'resolve' && !amountAtLeastZero(amount)) {
      report({ text: t('treasury.handover.badAmount'), bad: true });
      return;
    }
    setBusy(true);
    report(null);
    try {
      await callCore('handover_manager_resolve', {
        handoverId: decision.id,
        action,
        ...(action === 'resolve' ? { resolutionAmount: amount } : {}),
        note: decision.note,
      });
      setDecision(null);
      report({ text: t(action === 'resolve' ? 'treasury.handover.resolved' : 'treasury.handover.cancelled'), bad: false });
      await onDone();
    } catch (failure) {
      report({ text: failureMessage(failure), bad: true });
    } finally {
      setBusy(false);
    }
  };

  return (
    <div data-testid="treasury-handovers">
      <h2>{t('treasury.handovers')}</h2>
      {handovers.length === 0 ? (
        <p className="muted">{t('treasury.handovers.none')}</p>
      ) : (
        <ul>
          {handovers.map((h) => (
            <li key={h.id} data-testid="treasury-handover">
              {t('treasury.handover.line', {
                from: h.fromUserName,
                to: h.claimedByUserName ?? '—',
                offered: money(h.offeredAmount),
                status: t(`treasury.handover.status.${h.status === 'pending' || h.status === 'disputed' ? h.status : 'awaiting_manager'}`),
              })}
              {h.recountedAmount !== null && h.recountedAmount !== undefined && ` · ${t('treasury.handover.recounted', { amount: money(h.recountedAmount) })}`}{' '}
              <button type="button" onClick={() => setDecision({ id: h.id, amount: String(h.recountedAmount ?? h.offeredAmount), note: '' })}>
                {t('treasury.handover.decide')}
              </button>
            </li>
          ))}
        </ul>
      )}
      {decision && handovers.some((h) => h.id === decision.id) && (
        <div className="treasury-confirm" data-testid="treasury-handover-decision">
          <label>
            {t('treasury.handover.amount')}
            <input inputMode="decimal" value={decision.amount} onChange={(e) => setDecision({ ...decision, amount: e.target.value })} />
          </label>
          <label>
            {t('treasury.transfer.note')}
            <input value={decision.note} onChange={(e) => setDecision({ ...decision, note: e.target.value })} />
          </label>
          <p className="muted">{t('treasury.handover.hint')}</p>
          <button type="button" disabled={busy} onClick={() => void resolve('cancel')}>
            {t('treasury.handover.cancel')}
          </button>
          <button type="button" className="primary" disabled={busy} onClick={() => void resolve('resolve')}>
            {t('treasury.handover.resolve')}
          </button>
        </div>
      )}
    </div>
  );
}
