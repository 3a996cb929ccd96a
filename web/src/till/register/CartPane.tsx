// The active cart on screen: its lines in the columns that fit the pane's
// width, the totals tiles and the footer's counts.
import { useEffect, useRef, useState } from 'react';
import { readSettingsDoc } from '../../data/runtime';
import { useT } from '../../i18n/LanguageProvider';
import type { Permissions } from '../../shell/permissions';
import {
  activeCart,
  selectLine,
} from '../cart/carts';
import { isUnpricedLine, type CartItem } from '../cart/cart_types';
import {
  fitCartColumns,
  type CartColumn,
} from '../input';
import {
  cartTotals,
  productIdOfLine,
  type TillProduct,
} from '../pricing';
import { useTillCarts } from '../cart/useTillCarts';
import { useMoney } from '../TillDialog';
import { readTillLayout, stockAfterCart } from '../till_layout';
import { footerQuantities, measuredText, measuredUnit } from '../quantities';
import type { Dispatch, SetStateAction } from 'react';
import type { Dialog } from './dialog_state';

type Carts = ReturnType<typeof useTillCarts>;
type SetDialog = Dispatch<SetStateAction<Dialog | null>>;

const COLUMN_TEXT: Record<CartColumn, string> = {
  product: 'till.col.product',
  code: 'till.col.code',
  quantity: 'till.col.quantity',
  stock: 'till.col.stock',
  cost: 'till.col.cost',
  unitPrice: 'till.col.price',
  total: 'till.col.total',
};

export function CartPane({
  settings,
  permissions,
  cart,
  till,
  totals,
  layout,
  listById,
  disabled,
  lastChange,
  openingFloat,
  update,
  setDialog,
  openLineMenu,
}: {
  settings: ReturnType<typeof readSettingsDoc>;
  permissions: Permissions;
  cart: ReturnType<typeof activeCart>;
  till: Carts['till'];
  totals: ReturnType<typeof cartTotals>;
  layout: ReturnType<typeof readTillLayout>;
  listById: ReadonlyMap<string, TillProduct>;
  disabled: boolean;
  lastChange: number | null;
  openingFloat: number;
  update: Carts['update'];
  setDialog: SetDialog;
  openLineMenu: (lineId: string, at?: { x: number; y: number }) => void;
}) {
  const { t, language, formats } = useT();
  const { money, amount } = useMoney();
  // The cart pane's width decides which of its columns fit.
  const cartPane = useRef<HTMLDivElement>(null);
  const [cartWidth, setCartWidth] = useState(900);
  useEffect(() => {
    const box = cartPane.current;
    if (!box || typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(() => setCartWidth(box.clientWidth || 900));
    watch.observe(box);
    return () => watch.disconnect();
  }, []);
  const cartColumns = fitCartColumns(
    Array.isArray(settings.cartColumnOrder) ? (settings.cartColumnOrder as string[]) : null,
    [
      ...(Array.isArray(settings.hiddenCartColumns) ? (settings.hiddenCartColumns as string[]) : []),
      // Costs belong to the product area: an account that may not open it never sees them here.
      ...(permissions.canViewProducts ? [] : ['cost']),
    ],
    cartWidth,
  );
  const canSeeBalance = permissions.canViewOwnExpectedCash;
  // The measured unit of a line's article ("kg"…), null for pieces and lines without an article.
  const unitOfLine = (lineId: string) => {
    const p = listById.get(lineId);
    return p ? measuredUnit(p.unit) : null;
  };
  const cartCell = (l: CartItem, column: CartColumn) => {
    switch (column) {
      case 'product': {
        const badge = l.priceTier === 'price-list' ? l.priceListName : l.priceTier === 'promotion' ? l.promotionRuleName : undefined;
        return (
          <>
            {l.name}
            {l.shelf ? <span className="muted"> {t('till.shelf', { shelf: l.shelf })}</span> : null}
            {badge ? <span className="till-badge"> {badge}</span> : null}
            {isUnpricedLine(l) && <span className="destructive"> {t('till.unpriced')}</span>}
            {l.price === 0 && !isUnpricedLine(l) && <span> {t('till.gift')}</span>}
          </>
        );
      }
      case 'code':
        return l.barcode ?? '';
      case 'quantity':
        // The number itself opens the quantity dialog; the rest of the row only selects.
        return (
          <button
            type="button"
            className="till-qty"
            onClick={(e) => {
              e.stopPropagation();
              update((tl) => selectLine(tl, l.id));
              setDialog({ kind: 'quantity' });
            }}
          >
            {unitOfLine(l.id) ? measuredText(l.quantity, unitOfLine(l.id)!, language) : formats.quantity(l.quantity)}
          </button>
        );
      case 'stock': {
        const id = productIdOfLine(l);
        const p = listById.get(id);
        if (!p || p.productType === 'service' || l.productType === 'service') return '';
        if (!layout.basketStock) return formats.quantity(p.stock);
        const s = stockAfterCart(cart.lines, id, p.stock, (lineId) => productIdOfLine({ id: lineId } as CartItem));
        return (
          <span className={s.short ? 'destructive' : undefined}>
            {formats.quantity(s.left)} <span className="muted">{t('till.stock.of', { count: formats.quantity(s.onHand) })}</span>
          </span>
        );
      }
      case 'cost':
        return typeof l.cost === 'number' ? amount(l.cost) : '';
      case 'unitPrice':
        return (
          <>
            {(l.originalPrice ?? l.price) > l.price && <s className="muted">{amount(l.originalPrice)}</s>} {amount(l.price)}
          </>
        );
      case 'total':
        return amount(l.quantity * l.price);
    }
  };
  const quantities = footerQuantities(cart.lines, unitOfLine);
  const quantityText =
    quantities.measured.length === 0
      ? formats.quantity(quantities.pieces)
      : [
          ...(quantities.pieces !== 0 ? [t('till.footer.pieces', { count: formats.quantity(quantities.pieces) })] : []),
          ...quantities.measured.map((m) => measuredText(m.quantity, m.unit, language)),
        ].join(' · ');

  return (
    <>
      <div className="till-cart" ref={cartPane} data-tour="register.cart">
      <table data-testid="cart">
        <colgroup>
          {cartColumns.map((c) => (
            <col key={c.column} style={{ width: `${c.percent}%` }} />
          ))}
        </colgroup>
        <thead>
          <tr>
            {cartColumns.map((c) => (
              <th key={c.column}>{t(COLUMN_TEXT[c.column])}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {cart.lines.length === 0 ? (
            <tr>
              <td colSpan={cartColumns.length} className="muted">
                {t('till.emptyCart')}
              </td>
            </tr>
          ) : (
            cart.lines.map((l) => (
              <tr
                key={l.id}
                className={l.id === cart.selectedId ? 'selected' : ''}
                onClick={() => update((tl) => selectLine(tl, l.id))}
                onContextMenu={(e) => {
                  e.preventDefault();
                  if (!disabled) openLineMenu(l.id, { x: e.clientX, y: e.clientY });
                }}
                data-testid="cart-line"
                data-tour="register.cart-line"
              >
                {cartColumns.map(({ column }) => (
                  <td key={column} data-col={column}>
                    {cartCell(l, column)}
                  </td>
                ))}
              </tr>
            ))
          )}
        </tbody>
      </table>
      </div>

      <section className="till-tiles">
        {!layout.hiddenSummaryTiles.has('net') && (
          <div>
            {t('till.tile.net')} <strong>{money(totals.net)}</strong>
          </div>
        )}
        {!layout.hiddenSummaryTiles.has('vat') && (
          <div>
            {t('till.tile.vat')} <strong>{money(totals.vat)}</strong>
          </div>
        )}
        {!layout.hiddenSummaryTiles.has('discount') && (
          <div>
            {t('till.tile.discount')}{' '}
            <strong>
              {totals.savings <= 0.004 ? amount(0) : `-${amount(totals.savings)}`}
              {till.discount.type === 'percent' && till.discount.value > 0 ? ` (${till.discount.value}%)` : ''}
            </strong>
          </div>
        )}
        {/* The total is never hidden: it is what the customer pays. */}
        <div className="till-tile-total">
          {t('till.tile.total')} <strong data-testid="till-total" data-tour="register.total" data-keep-clear="">{money(totals.total)}</strong>
        </div>
        {lastChange !== null && (
          <div className="till-tile-change" role="status" data-testid="till-change">
            {t('till.pay.change')} <strong>{money(lastChange)}</strong>
          </div>
        )}
      </section>
      <footer className="till-footer muted">
        {[
          layout.hiddenFooterItems.has('articles') ? null : t('till.footer.articles', { count: cart.lines.length }),
          layout.hiddenFooterItems.has('quantity')
            ? null
            : t('till.footer.quantity', { count: quantityText }),
          layout.hiddenFooterItems.has('float') ? null : t('till.footer.float', { amount: money(openingFloat) }),
          layout.hiddenFooterItems.has('balance') ? null : canSeeBalance ? t('till.footer.balanceSeeDrawer') : t('till.footer.balanceHidden'),
        ]
          .filter((x) => x !== null)
          .join(' · ')}
      </footer>
    </>
  );
}
