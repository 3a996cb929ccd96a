// A repair: labour, parts taken from stock and parts bought outside stock,
// added to the sale as one service line.
import { useMemo, useState } from 'react';
import { useT } from '../../i18n/LanguageProvider';
import { readTypedNumber } from '../pricing';
import type { TillProduct } from '../pricing/types';
import { TillDialog, useMoney } from '../TillDialog';
import { checkRepair, repairLineName, repairPrice, startingLabour, type RepairInput, type RepairTicketRef } from './repair_line';

interface PartRow {
  key: string;
  product: TillProduct;
  quantity: string;
  unitPrice: string;
}

/** An empty field counts as 0 for the optional amounts; anything else must read as a number. */
const optional = (text: string): number => (text.trim() === '' ? 0 : readTypedNumber(text));

export function RepairDialog({
  service,
  ticket,
  products,
  onAdd,
  onClose,
}: {
  service: TillProduct;
  ticket?: RepairTicketRef | null;
  /** The till's products; the active non-service ones can be taken as parts. */
  products: readonly TillProduct[];
  onAdd(input: RepairInput): void;
  onClose(): void;
}) {
  const { t } = useT();
  const { money } = useMoney();
  const [labour, setLabour] = useState(() => String(startingLabour(service, ticket)));
  const [rows, setRows] = useState<PartRow[]>([]);
  const [picked, setPicked] = useState('');
  const [outsidePrice, setOutsidePrice] = useState('');
  const [outsideCost, setOutsideCost] = useState('');
  const stockProducts = useMemo(
    () => products.filter((p) => p.productType !== 'service' && p.isActive !== false).sort((a, b) => a.name.localeCompare(b.name)),
    [products],
  );

  const input: RepairInput = {
    labour: readTypedNumber(labour),
    outsidePrice: optional(outsidePrice),
    outsideCost: optional(outsideCost),
    parts: rows.map((r) => ({ product: r.product, quantity: readTypedNumber(r.quantity), unitPrice: readTypedNumber(r.unitPrice) })),
  };
  const problem = checkRepair(input);
  const add = () => {
    if (problem === null) onAdd(input);
  };
  const addPart = () => {
    const product = stockProducts.find((p) => p.id === picked);
    if (!product) return;
    setRows((rs) => [...rs, { key: crypto.randomUUID(), product, quantity: '1', unitPrice: String(product.price) }]);
    setPicked('');
  };
  const edit = (key: string, change: Partial<PartRow>) => setRows((rs) => rs.map((r) => (r.key === key ? { ...r, ...change } : r)));
  const enter = (e: React.KeyboardEvent) => {
    if (e.key === 'Enter') add();
  };

  return (
    <TillDialog title={repairLineName(service, ticket, (number) => t('repairs.ticket', { number }))} onClose={onClose} testId="repair-dialog" wide>
      <label>
        {t('till.repair.labour')}
        <input autoFocus inputMode="decimal" value={labour} onChange={(e) => setLabour(e.target.value)} onKeyDown={enter} data-testid="repair-labour" />
      </label>

      <fieldset>
        <legend>{t('till.repair.stockParts')}</legend>
        {rows.map((r) => (
          <div key={r.key} className="till-repair-part" data-testid="repair-part">
            <span>{r.product.name}</span>
            <label>
              {t('till.repair.quantity')}
              <input inputMode="decimal" value={r.quantity} onChange={(e) => edit(r.key, { quantity: e.target.value })} onKeyDown={enter} />
            </label>
            <label>
              {t('till.repair.unitPrice')}
              <input inputMode="decimal" value={r.unitPrice} onChange={(e) => edit(r.key, { unitPrice: e.target.value })} onKeyDown={enter} />
            </label>
            <button type="button" onClick={() => setRows((rs) => rs.filter((x) => x.key !== r.key))}>
              {t('till.repair.removePart')}
            </button>
          </div>
        ))}
        <div className="till-repair-pick">
          <select aria-label={t('till.repair.choosePart')} value={picked} onChange={(e) => setPicked(e.target.value)} data-testid="repair-part-choice">
            <option value="">{t('till.repair.choosePart')}</option>
            {stockProducts.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
          <button type="button" disabled={picked === ''} onClick={addPart}>
            {t('till.repair.addPart')}
          </button>
        </div>
      </fieldset>

      <fieldset>
        <legend>{t('till.repair.outsideParts')}</legend>
        <label>
          {t('till.repair.outsidePrice')}
          <input inputMode="decimal" value={outsidePrice} onChange={(e) => setOutsidePrice(e.target.value)} onKeyDown={enter} />
        </label>
        <label>
          {t('till.repair.outsideCost')}
          <input inputMode="decimal" value={outsideCost} onChange={(e) => setOutsideCost(e.target.value)} onKeyDown={enter} />
        </label>
      </fieldset>

      {problem === null ? (
        <p>
          {t('till.repair.toPay')} <strong data-testid="repair-total">{money(repairPrice(input))}</strong>
        </p>
      ) : (
        <p className="error" role="alert">
          {t(problem === 'parts' ? 'till.repair.badPart' : 'till.repair.badAmount')}
        </p>
      )}
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          {t('common.cancel')}
        </button>
        <button type="button" className="primary" disabled={problem !== null} onClick={add}>
          {t('till.repair.add')}
        </button>
      </div>
    </TillDialog>
  );
}
