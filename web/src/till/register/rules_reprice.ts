// The active cart priced again by the rules in force (checked every 30 s),
// the catalogue's prices or the customer's, with nobody touching it.
import { activeCart, changeLines, type TillCarts } from '../cart/carts';
import type { CartItem } from '../cart/cart_types';
import { repriceCart, type PriceListPrice, type TillProduct } from '../pricing';

/**
 * A cart whose checkout went out under its attempt id, and was not settled,
 * is left as it was sent: priced again, the change would drop that id, so
 * the next attempt would go out under a new one and, when the first answer
 * had been lost after the core took the sale, book it twice. A change the
 * person makes still drops the id, and the pricing follows it. Returns
 * `till` itself when nothing changes.
 */
export function repricedByRules(
  till: TillCarts,
  listById: ReadonlyMap<string, TillProduct>,
  customerPrices: ReadonlyMap<string, PriceListPrice>,
  regroup: (lines: CartItem[]) => readonly CartItem[],
): TillCarts {
  const cart = activeCart(till);
  if (cart.attemptId) return till;
  const lines = cart.lines;
  const repriced = repriceCart(lines, listById, customerPrices);
  const next = regroup([...repriced]);
  const same = next === lines || (repriced === lines && next.length === lines.length && next.every((l, i) => l === lines[i]));
  return same ? till : changeLines(till, [...next], { undoable: false });
}
