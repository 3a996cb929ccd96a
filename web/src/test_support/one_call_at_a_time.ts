// A core that answers one call at a time, in the order the calls came, as
// its database lock runs them. `state.busy` counts the calls not answered
// yet, so that a test can wait until the core has nothing left to do.
export interface CallsInTurn {
  queue: Promise<unknown>;
  busy: number;
}

export function oneCallAtATime(
  state: CallsInTurn,
  answer: (name: string, args: Record<string, unknown>) => Promise<unknown>,
): (name: string, args?: Record<string, unknown>) => Promise<unknown> {
  return (name, args = {}) => {
    state.busy += 1;
    const reply = state.queue.then(() => answer(name, args)).finally(() => (state.busy -= 1));
    state.queue = reply.catch(() => undefined);
    return reply;
  };
}
