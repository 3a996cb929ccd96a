// One line of a bon ("Article {i} sur {n}"): counted in cartons and loose
// pieces or in pieces, its purchase price for the carton or the piece, the
// last price paid, the stock before and after, a new sale price with its
// margin, a supplier's discount on the line, the expiry date and the
// wholesale price.
import { useState } from 'react';
import { ModalDialog } from '../../components/ModalDialog';
import type { Product } from '../../data/catalog_types';
import { useT } from '../../i18n/LanguageProvider';
import { marginPercent } from '../../products/form/product_rules';
import { lineQuantity, unitCostFromCase, type DraftLine } from '../../purchases/purchase_rules';
import { useMoney } from '../../shell/money';
import { readQuantity } from '../catalogue/catalogue_rules';
import { typedDay } from '../catalogue/StockSheets';
import { isCalendarDate } from '../../stock/stock_rules';
import { dayText } from '../kit/dates';
import { Field, Switch, TypedNumber, Whole } from '../kit/ui';

const n = (text: string) => readQuantity(text) ?? 0;
const shown = (v: number | null | undefined) => (v === null || v === undefined || v === 0 ? '' : String(v));

export interface LastPrice {
  cost: number;
  day: string;
}

export function BonLineSheet({
  line,
  index,
  count,
  product,
  last,
  onChange,
  onRemove,
  onMove,
  onClose,
}: {
  line: DraftLine;
  index: number;
  count: number;
  product: Product | undefined;
  last: LastPrice | undefined;
  onChange: (l: DraftLine) => void;
  onRemove: () => void;
  onMove: (step: number) => void;
  onClose: () => void;
}) {
  const { t, formats, language } = useT();
  const { money } = useMoney();
  const inCases = line.cases > 0 || (line.unitsPerCase > 1 && line.looseUnits === 0 && line.quantity === 0);
  const [byCase, setByCase] = useState(inCases);
  const [priceFor, setPriceFor] = useState<'case' | 'piece'>('piece');
  const [discount, setDiscount] = useState('');
  const [discountKind, setDiscountKind] = useState<'percent' | 'amount'>('percent');
  const [expiry, setExpiry] = useState(line.expiryDate ?? '');
  const [badDate, setBadDate] = useState(false);
  const per = line.unitsPerCase > 0 ? line.unitsPerCase : 1;
  const pieces = lineQuantity(line);
  const set = (patch: Partial<DraftLine>) => onChange({ ...line, ...patch });
  const stock = product?.stock ?? 0;
  const unit = product?.unit || 'pcs';
  const saleMargin = line.salePrice !== null && line.salePrice !== undefined ? marginPercent(line.salePrice, line.unitCost, product?.vatRate ?? 0) : null;

  const countInCases = (on: boolean) => {
    setByCase(on);
    if (on) set({ cases: Math.floor(pieces / Math.max(2, per)), unitsPerCase: Math.max(2, per), looseUnits: pieces % Math.max(2, per), quantity: 0 });
    else set({ quantity: pieces, cases: 0, looseUnits: 0 });
  };
  const applyDiscount = () => {
    const d = n(discount);
    if (!(d > 0)) return;
    const lineValue = pieces * line.unitCost;
    const off = discountKind === 'percent' ? Math.min(100, d) / 100 : Math.min(d, lineValue) / Math.max(lineValue, 1e-9);
    set({ unitCost: Math.round(line.unitCost * (1 - off) * 10_000) / 10_000 });
    setDiscount('');
  };
  const keepExpiry = (text: string) => {
    setExpiry(text);
    const day = typedDay(text);
    if (text.trim() === '') {
      setBadDate(false);
      set({ expiryDate: null });
    } else if (isCalendarDate(day)) {
      setBadDate(false);
      set({ expiryDate: day });
    } else setBadDate(true);
  };

  return (
    <ModalDialog title={t('pbuy.line.title', { i: index + 1, n: count })} className="phone-sheet" onClose={onClose} testId="line-sheet">
      <div className="ps-sheet-form">
        <strong>{line.name}</strong>
        <Switch label={t('pbuy.line.byCase')} checked={byCase} onChange={countInCases} />
        {byCase ? (
          <>
            <Field label={t('pbuy.line.cases')}>
              <TypedNumber inputMode="numeric" shown={shown(line.cases)} onText={(v) => set({ cases: Math.max(0, Math.trunc(n(v))), quantity: 0 })} />
            </Field>
            <Field label={t('pbuy.line.perCase')}>
              <TypedNumber inputMode="numeric" shown={shown(per)} onText={(v) => set({ unitsPerCase: Math.max(1, Math.trunc(n(v))) })} />
            </Field>
            <Field label={t('pbuy.line.loose')}>
              <TypedNumber inputMode="decimal" shown={shown(line.looseUnits)} onText={(v) => set({ looseUnits: Math.max(0, n(v)), quantity: 0 })} />
            </Field>
          </>
        ) : (
          <Field label={t('pbuy.line.quantity')}>
            <TypedNumber inputMode="decimal" shown={shown(line.quantity)} onText={(v) => set({ quantity: Math.max(0, n(v)), cases: 0, looseUnits: 0 })} />
          </Field>
        )}
        <p className="muted" data-testid="line-pieces">
          <Whole>{t('pbuy.line.equals', { n: formats.quantity(pieces), unit })}</Whole>
        </p>
        <div className="phone-chips" role="radiogroup" aria-label={t('pbuy.line.priceFor')}>
          <button type="button" role="radio" aria-checked={priceFor === 'case'} disabled={!byCase} onClick={() => setPriceFor('case')}>
            {t('pbuy.line.theCase')}
          </button>
          <button type="button" role="radio" aria-checked={priceFor === 'piece'} onClick={() => setPriceFor('piece')}>
            {t('pbuy.line.thePiece')}
          </button>
        </div>
        <Field label={t('pcat.cost')}>
          <TypedNumber
            inputMode="decimal"
            shown={shown(priceFor === 'case' ? Math.round(line.unitCost * per * 100) / 100 : line.unitCost)}
            onText={(v) => set({ unitCost: priceFor === 'case' ? unitCostFromCase(n(v), per) : n(v) })}
          />
        </Field>
        <p className="muted">
          {priceFor === 'case' ? t('pbuy.line.perPiece', { amount: money(line.unitCost) }) : byCase ? t('pbuy.line.perCaseCost', { amount: money(line.unitCost * per) }) : null}
          {last && <> · {t('pbuy.line.last', { amount: money(last.cost), day: dayText(last.day, language) })}</>}
        </p>
        <p className="muted" data-testid="line-stock">
          {t('pbuy.line.stock', { now: formats.quantity(stock), after: formats.quantity(stock + pieces) })}
        </p>
        <Field label={t('pbuy.line.salePrice')} hint={t('pbuy.line.salePriceHint', { price: money(product?.price ?? 0) })}>
          <TypedNumber inputMode="decimal" shown={shown(line.salePrice)} onText={(v) => set({ salePrice: v.trim() === '' ? null : n(v) })} />
        </Field>
        {saleMargin !== null && <p className="muted">{t('pcat.margin')} <Whole>{formats.percentText(saleMargin)}</Whole></p>}
        <Field label={t('pbuy.line.discount')} hint={t('pbuy.line.discountHint')}>
          <input inputMode="decimal" value={discount} onChange={(e) => setDiscount(e.target.value)} onBlur={applyDiscount} />
        </Field>
        <div className="phone-chips" role="radiogroup" aria-label={t('pbuy.discountKind')}>
          <button type="button" role="radio" aria-checked={discountKind === 'percent'} onClick={() => setDiscountKind('percent')}>
            %
          </button>
          <button type="button" role="radio" aria-checked={discountKind === 'amount'} onClick={() => setDiscountKind('amount')}>
            {t('pbuy.amount')}
          </button>
        </div>
        <Field label={t('pcat.expiry.title')} error={badDate ? t('pcat.expiry.bad') : undefined}>
          <input placeholder="AAAA-MM-JJ" value={expiry} onChange={(e) => keepExpiry(e.target.value)} />
        </Field>
        <Field label={t('pcat.form.wholesalePrice')}>
          <TypedNumber inputMode="decimal" shown={shown(line.wholesalePrice)} onText={(v) => set({ wholesalePrice: v.trim() === '' ? null : n(v) })} />
        </Field>
        <div className="dialog-buttons">
          <button type="button" disabled={index === 0} onClick={() => onMove(-1)}>
            {t('pbuy.line.previous')}
          </button>
          <button type="button" disabled={index >= count - 1} onClick={() => onMove(1)}>
            {t('pbuy.line.next')}
          </button>
        </div>
        <div className="dialog-buttons">
          <button type="button" className="destructive" onClick={onRemove}>
            {t('pbuy.line.remove')}
          </button>
          <button type="button" className="primary" onClick={onClose}>
            {t('pbuy.line.ok')}
          </button>
        </div>
      </div>
    </ModalDialog>
  );
}
