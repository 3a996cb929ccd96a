// A work against its bare limit, timed back to back in each round: the ratio
// of each round is kept and their median returned, so a change of load
// between the two measurements (another benchmark file running beside this
// one, a collection) weighs on both sides of a ratio alike.
function median(xs: number[]): number {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// A file's ratios are measured while it loads, in the runner's worker; a
// round gives the worker's event loop its turn when a second has passed
// since the last, so that the runner's replies that came in meanwhile are
// read. Without it a minute of rounds on a loaded machine outlived the
// runner's own wait for a reply it already had ("Timeout calling
// onTaskUpdate"), and the file failed with no figure wrong. The pause falls
// between rounds, outside every timing, and seldom, so that the rounds still
// run back to back: a round just after a turn may start on caches the event
// loop has stirred.
const TURN_EVERY_MS = 1000;
let lastTurn = performance.now();
export async function yieldToRunner(): Promise<void> {
  if (performance.now() - lastTurn < TURN_EVERY_MS) return;
  await new Promise((resolve) => setImmediate(resolve));
  lastTurn = performance.now();
}

export async function pairedRatio(fn: () => void, bare: () => void, rounds: number): Promise<number> {
  for (let i = 0; i < 3; i += 1) {
    await yieldToRunner();
    fn();
    bare();
  }
  const ratios: number[] = [];
  for (let i = 0; i < rounds; i += 1) {
    await yieldToRunner();
    const t0 = performance.now();
    fn();
    const t1 = performance.now();
    bare();
    ratios.push((t1 - t0) / (performance.now() - t1));
  }
  return median(ratios);
}

export async function pairedRatioAsync(fn: () => Promise<void>, bare: () => Promise<void>, rounds: number): Promise<number> {
  for (let i = 0; i < 3; i += 1) {
    await yieldToRunner();
    await fn();
    await bare();
  }
  const ratios: number[] = [];
  for (let i = 0; i < rounds; i += 1) {
    await yieldToRunner();
    const t0 = performance.now();
    await fn();
    const t1 = performance.now();
    await bare();
    ratios.push((t1 - t0) / (performance.now() - t1));
  }
  return median(ratios);
}

/** The bare limit of a pass over sales: revenue and margin summed from their lines. */
export function sumLines(sales: readonly { items: readonly { price: number; cost: number; quantity: number }[] }[]): number {
  let revenue = 0;
  let margin = 0;
  for (const sale of sales) {
    for (const item of sale.items) {
      revenue += item.price * item.quantity;
      margin += (item.price - item.cost) * item.quantity;
    }
  }
  return revenue + margin;
}
