// The sell screen's catalogue: the search field (a code confirmed there is
// read like a scan), the parked carts' chip, the chips, "Les plus vendus"
// and the list, which grows as its end comes near.
import { useMemo, useState } from 'react';
import { useT } from '../../i18n/LanguageProvider';
import type { TillProduct } from '../../till/pricing';
import { localDay } from '../../till/protocol/cash_control';
import { useMoney } from '../OutboxList';
import { bestSellers, isBundle, shows, type SellChip } from './sell_catalogue';
import { FIRST_ROWS, type SellCatalogue } from './use_sell_catalogue';

const MORE_ROWS = 40;
const MOST_ROWS = 200;

const sameChip = (a: SellChip, b: SellChip) => JSON.stringify(a) === JSON.stringify(b);

export function CatalogueList({
  catalogue,
  search,
  onSearch,
  onCode,
  onTap,
  parked,
  onParked,
  onScan,
}: {
  catalogue: SellCatalogue;
  search: string;
  onSearch: (text: string) => void;
  /** The search confirmed: read as a code. */
  onCode: (code: string) => void;
  onTap: (p: TillProduct) => void;
  /** The number of parked carts. */
  parked: number;
  onParked: () => void;
  onScan: () => void;
}) {
  const { t } = useT();
  const money = useMoney();
  const [chip, setChip] = useState<SellChip>({ kind: 'all' });
  const [rows, setRows] = useState(FIRST_ROWS);
  const { sorted, familyName, variantChildren, variantParents, variants, chips, recent, productsById, list, whole } = catalogue;
  const shown = useMemo(() => {
    const filter = { search, chip, familyName, variantChildren, variantParents };
    const out: TillProduct[] = [];
    for (const p of sorted) {
      if (!shows(p, filter)) continue;
      out.push(p);
      if (out.length >= rows) break;
    }
    return out;
  }, [sorted, search, chip, rows, familyName, variantChildren, variantParents]);
  const best = useMemo(
    () => (search.trim() === '' && chip.kind === 'all' ? bestSellers(recent, productsById, localDay(new Date())) : []),
    [recent, productsById, search, chip],
  );
  // A second tap on a family or tag chip clears it.
  const toggleChip = (c: SellChip) => setChip(sameChip(chip, c) && (c.kind === 'family' || c.kind === 'tag') ? { kind: 'all' } : c);

  const productRow = (p: TillProduct) => (
    <li key={p.id}>
      <button type="button" data-product-id={p.id} onClick={() => onTap(p)}>
        <span className="name">{p.name}</span>
        <small className="muted">{isBundle(p) || variants.has(p.id) ? '' : t('phone.sell.stock', { n: p.stock })}</small>
        <strong>{money(p.price)}</strong>
      </button>
    </li>
  );

  return (
    <>
      <form
        className="phone-search"
        onSubmit={(e) => {
          e.preventDefault();
          onCode(search);
        }}
      >
        <input type="search" value={search} placeholder={t('phone.sell.search')} aria-label={t('phone.sell.search')} onChange={(e) => onSearch(e.target.value)} />
        <button type="button" onClick={onScan} aria-label={t('pcat.scan')}>
          ▦
        </button>
        {parked > 0 && (
          <button type="button" onClick={onParked} aria-label={t('phone.sell.parkedList')}>
            ⏱ {parked}
          </button>
        )}
      </form>
      <div className="phone-chips" data-testid="sell-chips">
        <button type="button" aria-pressed={chip.kind === 'stock'} onClick={() => setChip({ kind: 'stock' })}>
          {t('phone.sell.inStock')}
        </button>
        <button type="button" aria-pressed={chip.kind === 'all'} onClick={() => setChip({ kind: 'all' })}>
          {t('phone.sell.all')}
        </button>
        {chips.bundles && (
          <button type="button" aria-pressed={chip.kind === 'bundles'} onClick={() => setChip({ kind: 'bundles' })}>
            {t('psell.bundles')}
          </button>
        )}
        {chips.families.map((name) => (
          <button key={`f-${name ?? ''}`} type="button" aria-pressed={sameChip(chip, { kind: 'family', name })} onClick={() => toggleChip({ kind: 'family', name })}>
            {name ?? t('psell.noFamily')}
          </button>
        ))}
        {chips.tags.map((tag) => (
          <button key={`t-${tag}`} type="button" aria-pressed={sameChip(chip, { kind: 'tag', tag })} onClick={() => toggleChip({ kind: 'tag', tag })}>
            # {tag}
          </button>
        ))}
      </div>
      {best.length > 0 && (
        <>
          <h2>{t('psell.bestSellers')}</h2>
          <ul className="phone-products" data-testid="best-sellers">
            {best.map(productRow)}
          </ul>
        </>
      )}
      <h2>{t('phone.sell.allProducts')}</h2>
      {list.length === 0 ? (
        whole && <p className="muted">{t('phone.sell.emptyCatalogue')}</p>
      ) : shown.length === 0 ? (
        whole && <p className="muted">{t('phone.sell.noMatch')}</p>
      ) : (
        <ul
          className="phone-products"
          aria-busy={!whole}
          onScroll={(e) => {
            const el = e.currentTarget;
            if (el.scrollHeight - el.scrollTop - el.clientHeight < 900) setRows((r) => Math.min(MOST_ROWS, r + MORE_ROWS));
          }}
        >
          {shown.map(productRow)}
        </ul>
      )}
    </>
  );
}
