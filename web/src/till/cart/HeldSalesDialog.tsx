// The cart manager: the six carts side by side, and the sales other
// registers still hold, which this till can take over through the core.
import { useEffect, useState } from 'react';
import { callCore } from '../../data/commands';
import { failureMessage } from '../../data/refusal';
import { useT } from '../../i18n/LanguageProvider';
import { formatDateTime } from '../../i18n/formats';
import { TillDialog, useMoney } from '../TillDialog';
import { CART_NUMBERS, type CartNumber } from './cart_types';
import type { TillCarts } from './carts';
import type { RegisterSessionState } from './saved_state';

const DAY_MS = 24 * 60 * 60 * 1000;

export interface HeldSummary {
  lines: number;
  total: number;
  expired: boolean;
}

/** Lines and total of a held state, and whether it was untouched for more than 24 hours. */
export function heldSummary(state: RegisterSessionState, now: number): HeldSummary {
  let lines = 0;
  let total = 0;
  for (const cart of Object.values(state.clientCarts ?? {})) {
    if (!Array.isArray(cart)) continue;
    lines += cart.length;
    for (const l of cart) total += (Number(l.quantity) || 0) * (Number(l.price) || 0);
  }
  const at = Date.parse(state.updatedAt);
  return { lines, total, expired: Number.isFinite(at) && now - at > DAY_MS };
}

interface HeldState extends RegisterSessionState {
  registerName?: string;
}

export function HeldSalesDialog({
  till,
  onSwitch,
  onMove,
  onTaken,
  onClose,
  whileTaking,
}: {
  till: TillCarts;
  onSwitch(n: CartNumber): void;
  onMove(from: CartNumber, ids: ReadonlySet<string>, to: CartNumber): void;
  onTaken(state: RegisterSessionState, from: string): void;
  onClose(): void;
  /** Sends the take-over, which stores the moved sale as this till's state: the till's own saves wait for it. */
  whileTaking<T>(send: () => Promise<T>): Promise<T>;
}) {
  const { t, formats, language } = useT();
  const { money } = useMoney();
  const [held, setHeld] = useState<HeldState[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [picked, setPicked] = useState<{ from: CartNumber; ids: Set<string> } | null>(null);

  const toggle = (from: CartNumber, id: string) =>
    setPicked((p) => {
      const ids = new Set(p && p.from === from ? p.ids : []);
      if (ids.has(id)) ids.delete(id);
      else ids.add(id);
      return ids.size > 0 ? { from, ids } : null;
    });
  const move = (to: CartNumber) => {
    if (!picked || picked.from === to) return;
    onMove(picked.from, picked.ids, to);
    setPicked(null);
  };

  useEffect(() => {
    let alive = true;
    callCore<HeldState[]>('register_list_held_sessions').then(
      (list) => alive && setHeld(Array.isArray(list) ? list : []),
      (failure) => {
        if (!alive) return;
        setHeld([]);
        setError(failureMessage(failure));
      },
    );
    return () => {
      alive = false;
    };
  }, []);

  const take = async (state: HeldState) => {
    if (busy) return;
    // The core refuses a take-over onto a register whose stored carts hold
    // lines, but what it has stored can lag this screen (a change saved a
    // second later, or a save that failed): taken over then, the sale would
    // replace lines the cashier still sees here.
    if (CART_NUMBERS.some((n) => till.carts[n].lines.length > 0)) {
      setError(`${t('till.held.refused')} : ${t('till.held.ownSaleOpen')}`);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const moved = await whileTaking(() =>
        callCore<RegisterSessionState>('register_transfer_held_session', { sourceRegisterId: state.registerId }),
      );
      onTaken(moved, state.registerName ?? state.registerId);
    } catch (failure) {
      setError(`${t('till.held.refused')} : ${failureMessage(failure)}`);
    } finally {
      setBusy(false);
    }
  };

  const now = Date.now();
  return (
    <TillDialog title={t('till.carts.title')} onClose={onClose} testId="cart-manager" wide>
      <div className="till-cart-grid">
        {CART_NUMBERS.map((n) => {
          const lines = till.carts[n].lines;
          return (
            <section key={n} data-testid={`manager-cart-${n}`}>
              <button
                type="button"
                className={n === till.active ? 'primary' : ''}
                onClick={() =>
                  lines.length > 0 ? setPicked({ from: n, ids: new Set(lines.map((l) => l.id)) }) : onSwitch(n)
                }
                onDoubleClick={() => onSwitch(n)}
              >
                {till.assignedClients[n]?.name ?? t('till.client', { number: n })} · {lines.length}
              </button>
              <ul>
                {lines.map((l) => (
                  <li key={l.id}>
                    <label>
                      <input
                        type="checkbox"
                        checked={picked?.from === n && picked.ids.has(l.id)}
                        onChange={() => toggle(n, l.id)}
                      />
                      {formats.quantity(l.quantity)} × {l.name}
                    </label>
                  </li>
                ))}
              </ul>
              <button type="button" disabled={!picked || picked.from === n} onClick={() => move(n)}>
                {t('till.carts.movedTo', { cart: n })}
              </button>
            </section>
          );
        })}
      </div>
      <h3>{t('till.held.title')}</h3>
      {held === null ? (
        <p className="muted">{t('common.loading')}</p>
      ) : held.length === 0 ? (
        <p className="muted">{t('till.held.none')}</p>
      ) : (
        <ul className="till-held" data-testid="held-sales">
          {held.map((h) => {
            const s = heldSummary(h, now);
            return (
              <li key={h.registerId}>
                <strong>{h.registerName ?? h.registerId}</strong> · {h.ownerUserName ?? t('till.held.unknownCashier')} ·{' '}
                {t('till.held.summary', { count: s.lines, total: money(s.total) })} · {formatDateTime(new Date(h.updatedAt), language)}
                {s.expired && <span className="destructive"> {t('till.held.expired')}</span>}{' '}
                <button type="button" disabled={busy} onClick={() => void take(h)}>
                  {t('till.held.take')}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <p className="muted">{t('till.held.hint')}</p>
      {error && (
        <p className="destructive" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          {t('common.close')}
        </button>
      </div>
    </TillDialog>
  );
}
