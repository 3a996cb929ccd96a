// The core's answers for the checkout's tests: the register's saved state,
// and checkouts (direct returns among them) that wait for the test's word,
// each sale recorded once however often it is sent.
export interface HeldCheckoutCore {
  stored: unknown;
  sales: string[];
  held: ((ok: boolean) => void)[];
  /** The sales recorded, when the test reads what was sold. */
  sold?: { id: string; items: { id: string }[] }[];
}

export function heldCheckoutAnswer(core: HeldCheckoutCore) {
  return async (name: string, args: Record<string, unknown>) => {
    if (name === 'register_load_session') return core.stored;
    if (name === 'register_save_session') {
      core.stored = args.session;
      return { ok: true };
    }
    if (name === 'sales_finalize_register_checkout') {
      const payload = args.payload as { sale: { id: string }; session: unknown };
      const ok = await new Promise<boolean>((resolve) => core.held.push(resolve));
      if (!ok) throw 'kr:stock.insufficient';
      if (!core.sales.includes(payload.sale.id)) {
        core.sales.push(payload.sale.id);
        core.sold?.push(payload.sale as never);
      }
      core.stored = payload.session;
      return payload.sale;
    }
    return [];
  };
}
