// Choosing the serial numbers of a tracked product: units in stock to pick,
// or serials scanned or typed; the product is added once per serial.
import { useEffect, useState } from 'react';
import { callCore } from '../../data/commands';
import { failureMessage } from '../../data/refusal';
import { formatBusinessDate } from '../../i18n/formats';
import { useT } from '../../i18n/LanguageProvider';
import type { TillProduct } from '../pricing/types';
import { TillDialog } from '../TillDialog';
import { checkSerial, type ProductUnit } from './serials';

export function SerialDialog({
  product,
  onSale,
  onAdd,
  onClose,
}: {
  product: TillProduct;
  /** Serials already on the sale. */
  onSale: ReadonlySet<string>;
  onAdd(serials: string[]): void;
  onClose(): void;
}) {
  const { t, language } = useT();
  const [units, setUnits] = useState<ProductUnit[]>([]);
  const [chosen, setChosen] = useState<{ serial: string; known: boolean }[]>([]);
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    callCore<ProductUnit[]>('product_units_list', { productId: product.id }).then(
      (list) => setUnits(Array.isArray(list) ? list : []),
      (failure) => setError(failureMessage(failure)),
    );
  }, [product.id]);

  const taken = new Set([...onSale, ...chosen.map((c) => c.serial)]);
  const take = (raw: string) => {
    const r = checkSerial(raw, product.id, taken, units);
    if (r.ok) {
      setChosen((list) => [...list, { serial: r.serial, known: r.known }]);
      setText('');
      setError(null);
    } else if (r.reason === 'on-sale') setError(t('till.serial.onSale', { serial: r.serial }));
    else if (r.reason === 'sold')
      setError(t('till.serial.sold', { serial: r.serial, date: formatBusinessDate(r.unit?.soldAt ?? '', language) }));
  };
  const inStock = units.filter((u) => u.productId === product.id && u.status === 'in_stock' && !taken.has(u.serial));

  return (
    <TillDialog title={product.name} onClose={onClose} testId="serial-dialog">
      <input
        autoFocus
        value={text}
        placeholder={t('till.serial.placeholder')}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') take(text);
        }}
      />
      {error && (
        <p className="destructive" role="alert">
          {error}
        </p>
      )}
      <ul className="till-customers">
        {chosen.map((c) => (
          <li key={c.serial}>
            {c.serial} {!c.known && <span className="muted">{t('till.serial.new')}</span>}
          </li>
        ))}
      </ul>
      <div className="till-quick">
        {inStock.map((u) => (
          <button key={u.serial} type="button" onClick={() => take(u.serial)}>
            {u.serial}
          </button>
        ))}
      </div>
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          {t('common.cancel')}
        </button>
        <button type="button" className="primary" disabled={chosen.length === 0} onClick={() => onAdd(chosen.map((c) => c.serial))}>
          {t('till.serial.add', { count: chosen.length })}
        </button>
      </div>
    </TillDialog>
  );
}
