// A top-up service: the amount to load, its fee by bracket and what the
// customer pays.
import { useState } from 'react';
import { useT } from '../../i18n/LanguageProvider';
import { readTypedNumber } from '../pricing';
import type { TillProduct } from '../pricing/types';
import { TillDialog, useMoney } from '../TillDialog';
import { describeBrackets, topupFee, TOPUP_QUICK_AMOUNTS, type FeeBracket } from './service_plans';

export function TopupDialog({
  service,
  brackets,
  onAdd,
  onClose,
}: {
  service: TillProduct;
  brackets: FeeBracket[];
  onAdd(amount: number, fee: number): void;
  onClose(): void;
}) {
  const { t } = useT();
  const { money } = useMoney();
  const [text, setText] = useState('');
  const amount = readTypedNumber(text);
  const fee = Number.isFinite(amount) && amount > 0 ? topupFee(brackets, amount) : undefined;
  const first = brackets[0]?.from ?? 0;
  const description = describeBrackets(brackets)
    .map((b) =>
      b.to !== undefined
        ? `${b.from} – ${b.to}: +${b.fee}`
        : `${t('till.topup.from', { amount: b.from })}: +${b.fee}`,
    )
    .join(' · ');
  const add = () => {
    if (fee !== undefined) onAdd(amount, fee);
  };
  return (
    <TillDialog title={service.name} onClose={onClose} testId="topup-dialog">
      <label>
        {t('till.topup.amount')}
        <input
          autoFocus
          inputMode="decimal"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') add();
          }}
        />
      </label>
      <div className="till-quick">
        {TOPUP_QUICK_AMOUNTS.filter((a) => a >= first).map((a) => (
          <button key={a} type="button" onClick={() => setText(String(a))}>
            {a}
          </button>
        ))}
      </div>
      {fee === undefined ? (
        <p className="muted">{t('till.topup.minimum', { amount: money(first) })}</p>
      ) : (
        <p>
          {t('till.topup.fee')} <strong>{money(fee)}</strong> · {t('till.topup.toPay')} <strong>{money(amount + fee)}</strong>
        </p>
      )}
      <p className="muted">{description}</p>
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          {t('common.cancel')}
        </button>
        <button type="button" className="primary" disabled={fee === undefined} onClick={add}>
          {t('till.topup.add')}
        </button>
      </div>
    </TillDialog>
  );
}
