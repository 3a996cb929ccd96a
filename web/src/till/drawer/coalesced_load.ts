/**
 * A load that runs one at a time. A load asked while one runs does not share
 * that one's answer, which may have been read before what the ask is about
 * (a sale just recorded): the load runs once more after it, however many
 * asks came meanwhile, and every ask resolves when the last run has ended.
 * A failed run counts as ended.
 */
export function coalescedLoad(load: () => Promise<void>): () => Promise<void> {
  let running: Promise<void> | null = null;
  let askedAgain = false;
  const start = (): Promise<void> => {
    askedAgain = false;
    const run: Promise<void> = load()
      .catch(() => {})
      .then(() => {
        if (askedAgain) return start();
        running = null;
      });
    running = run;
    return run;
  };
  return () => {
    if (!running) return start();
    askedAgain = true;
    return running;
  };
}
