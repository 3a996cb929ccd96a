// A scanned code is read (its article asked of the core while the catalogue
// loads, a serial, a receipt) while the cashier goes on. A key that pays for
// the cart waits for the codes still being read, so it pays for the lines
// the cashier scanned before pressing it.

export interface ScansInFlight {
  /** Follows the reading of one code; it resolves to whether the code put its line in the cart. */
  track(reading: Promise<boolean>): Promise<boolean>;
  /**
   * Null when no code is being read; else once every code has been read
   * (those scanned meanwhile too), whether each put its line in the cart: a
   * code that asked something or was refused leaves the cashier to look first.
   */
  whenRead(): Promise<boolean> | null;
}

export function scansInFlight(): ScansInFlight {
  const reading = new Set<Promise<boolean>>();
  const whenRead = (): Promise<boolean> | null => {
    if (reading.size === 0) return null;
    return Promise.all([...reading]).then((added) => added.every(Boolean) && (whenRead() ?? true));
  };
  return {
    track(p) {
      const one = p.catch(() => false);
      reading.add(one);
      void one.then(() => reading.delete(one));
      return one;
    },
    whenRead,
  };
}
