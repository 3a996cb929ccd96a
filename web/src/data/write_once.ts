// Writes that move money go out under a request id. A write that fails
// (its reply lost, the program busy, a refusal) keeps its id while the same
// write is sent again, so a write that reached the core and whose answer was
// lost is answered with what it already did instead of being done twice. A
// write that succeeded lets its id go: the same write made again later is a
// new one.
import { callCore, type Args } from './commands';
import { newId } from './new_id';
import { refusalCode } from './refusal';

const pending = new Map<string, string>();

/** The core's words for an id it already holds under other content. */
const REUSED = [
  'Identifiant de requête déjà utilisé',
  'Cet identifiant de dépense est déjà utilisé',
  'Cet identifiant de règlement est déjà utilisé',
  'Cet identifiant de transfert est déjà utilisé',
  'Cet identifiant de mouvement est déjà utilisé',
];

/**
 * The core's answer to a request id sent again with other content: from one
 * opening of a dialog that keys its writes by it, the earlier send was
 * stored (its reply lost), so the write is done; it must not be made anew.
 */
export function isRequestReused(error: unknown): boolean {
  const text = error instanceof Error ? error.message : String(error);
  return (
    REUSED.some((words) => text.includes(words)) || refusalCode(error) === 'credit.payment-id-reused'
  );
}

/**
 * `callCore` with a `requestId`. `key` names the write's content when the
 * arguments are too big to be their own key (a file's bytes).
 */
export async function callCoreOnce<T = unknown>(name: string, args: Args, key: string = JSON.stringify(args)): Promise<T> {
  const slot = `${name}\n${key}`;
  const requestId = pending.get(slot) ?? newId('req');
  pending.set(slot, requestId);
  const reply = await callCore<T>(name, { ...args, requestId });
  pending.delete(slot);
  return reply;
}

/**
 * The tries of one write, each sent by `send` as given, under one id of the
 * write's own (in its arguments or its request id) whatever is edited between
 * tries. A try refused as a reused id means an earlier try was stored with its
 * answer lost: the tries made so far are sent again as they were, newest
 * first, and the core answers the stored one with what it did, so the screen
 * shows that write, not a guess at it.
 */
export function triesOfOneWrite<T = unknown>(send: (args: Args) => Promise<T>): (args: Args) => Promise<T> {
  let tried: string[] = [];
  const done = <R,>(reply: R): R => {
    // Written: a later write of the same opening is another one.
    tried = [];
    return reply;
  };
  return async (args) => {
    const text = JSON.stringify(args);
    if (!tried.includes(text)) tried.push(text);
    try {
      return done(await send(args));
    } catch (failure) {
      if (!isRequestReused(failure)) throw failure;
      // A try the core refuses on its own (a field too long) was never
      // stored: the one stored is further back.
      for (const earlier of tried.filter((t) => t !== text).reverse()) {
        try {
          return done(await send(JSON.parse(earlier) as Args));
        } catch {
          // not this one
        }
      }
      throw failure;
    }
  };
}

/** The one write of a dialog's opening, keyed by `attempt` whatever is edited between tries (see triesOfOneWrite). */
export function oneWritePerOpening<T = unknown>(name: string, attempt: string): (args: Args) => Promise<T> {
  return triesOfOneWrite<T>((args) => callCoreOnce<T>(name, args, attempt));
}
