// The article's last price changes, newest first, shown in the rail.
import { useEffect, useState } from 'react';
import type { PriceChange } from '../../data/catalog_types';
import { callCore } from '../../data/commands';
import { formatShortDate } from '../../i18n/formats';
import { useT } from '../../i18n/LanguageProvider';

const SHOWN = 5;

export function PriceHistory(props: { productId: string }) {
  const { productId } = props;
  const { t, formats, language } = useT();
  const [changes, setChanges] = useState<PriceChange[]>([]);

  useEffect(() => {
    let live = true;
    callCore<PriceChange[]>('price_changes_list', { productId })
      .then((l) => live && setChanges(l.slice(0, SHOWN))) // newest first already
      .catch(() => live && setChanges([]));
    return () => {
      live = false;
    };
  }, [productId]);

  if (!changes.length) return null;
  return (
    <>
      <h3>{t('productForm.priceHistory')}</h3>
      <ul className="pf-checks" data-testid="price-history">
        {changes.map((c) => (
          <li key={c.id} className="pf-note">
            {formatShortDate(c.timestamp, language)} · {c.userName || t('productForm.unknownUser')} ·{' '}
            {c.field !== 'cost' && `${t('productForm.price')} ${formats.amount(c.oldPrice)} → ${formats.amount(c.newPrice)}`}
            {c.field === 'both' && ' · '}
            {c.field !== 'price' && `${t('productForm.cost')} ${formats.amount(c.oldCost)} → ${formats.amount(c.newCost)}`}
          </li>
        ))}
      </ul>
    </>
  );
}
