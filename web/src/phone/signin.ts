// A person's sign-in on a linked phone: the PC checks the code; the phone
// keeps only a hash of it, so that the same person can sign in while the PC
// is out of reach. The session itself is the phone's own.
import { callCore } from '../data/commands';
import { readLink, saveLink, type PcLink } from './link';
import { PcError, pcRequest } from './pc_request';
import { relocatePc } from './relocate';
import { endLink, runRound } from './sync';

export interface LinkedSession {
  id: string;
  name: string;
  role: string;
  permissions: Record<string, unknown> | null;
  token: string;
}

export type SignInResult =
  | { kind: 'ok'; session: LinkedSession }
  | { kind: 'wrong' }
  | { kind: 'paused'; seconds: number }
  | { kind: 'failed' }
  | { kind: 'offline-unknown' }
  | { kind: 'ended' };

/** Seconds of a PC's pause: the number after the last ":" when positive, else 30. */
export function pauseSeconds(message: string): number {
  const n = Number(message.slice(message.lastIndexOf(':') + 1));
  return Number.isFinite(n) && n > 0 && message.includes(':') ? Math.ceil(n) : 30;
}

/** The phone's own session for a person whose code was just proved. */
async function openSession(userId: string, code: string): Promise<LinkedSession> {
  try {
    return await callCore<LinkedSession>('phone_linked_session', { userId });
  } catch (first) {
    // A person made on the PC a moment ago may not be in the mirror yet.
    await runRound(true);
    if ((await callCore<string | null>('phone_linked_offline', { code })) !== userId) throw first;
    return callCore<LinkedSession>('phone_linked_session', { userId });
  }
}

export async function signInLinked(code: string, moved = false): Promise<SignInResult> {
  const link = readLink();
  if (!link) return { kind: 'failed' };
  let person: { id: string };
  try {
    person = await pcRequest<{ id: string }>(link.baseUrl, '/pair/sign-in', { method: 'POST', body: { code }, token: link.token, person: null });
  } catch (error) {
    if (!(error instanceof PcError)) return { kind: 'failed' };
    if (error.status === 0) {
      // Once: the PC may have changed address; else someone who signed in here before.
      if (!moved && (await relocatePc(true)).kind === 'moved') return signInLinked(code, true);
      return offline(code);
    }
    if (error.status === 429) return { kind: 'paused', seconds: pauseSeconds(error.message) };
    if (error.status === 401 && error.message.startsWith('sign-in:')) {
      await callCore('phone_linked_forget_code', { code }).catch(() => undefined);
      return { kind: 'wrong' };
    }
    if (error.status === 401 && error.message.startsWith('device:')) {
      endLink(link, error);
      return { kind: 'ended' };
    }
    // A PC that offers no person sign-in on phones: the pairing account.
    if (error.status === 404 || error.status === 405) return tryPairer(link, code);
    return { kind: 'failed' };
  }
  const fresh = readLink();
  if (fresh && fresh.baseUrl === link.baseUrl) saveLink({ ...fresh, namesPeople: true });
  await callCore('phone_linked_remember', { userId: person.id, code });
  try {
    return { kind: 'ok', session: await openSession(person.id, code) };
  } catch {
    return { kind: 'failed' };
  }
}

async function tryPairer(link: PcLink, code: string): Promise<SignInResult> {
  try {
    return { kind: 'ok', session: await openSession(link.user.id, code) };
  } catch {
    return { kind: 'failed' };
  }
}

async function offline(code: string): Promise<SignInResult> {
  let id: string | null;
  try {
    id = await callCore<string | null>('phone_linked_offline', { code });
  } catch (error) {
    // Too many wrong codes off the link: the same pause as the PC's.
    const text = error instanceof Error ? error.message : String(error);
    if (text.startsWith('sign-in:paused:')) return { kind: 'paused', seconds: pauseSeconds(text) };
    return { kind: 'failed' };
  }
  if (!id) return { kind: 'offline-unknown' };
  try {
    return { kind: 'ok', session: await callCore<LinkedSession>('phone_linked_session', { userId: id }) };
  } catch {
    return { kind: 'failed' };
  }
}
