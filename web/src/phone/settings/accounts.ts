// Writing an account from the phone: on a standalone phone through the
// user store; on a phone that follows a PC's mirror, on the PC itself (the
// accounts are the PC's), as the person the PC confirmed at sign-in, then
// the PC's changes pulled at once so that the list shows what it holds.
import { callCore } from '../../data/commands';
import { logEntry } from '../../data/log';
import type { UserStore } from '../../signin/UserStoreProvider';
import type { PcLink } from '../link';
import { PcError, pcRequest } from '../pc_request';
import { runRound } from '../sync';
import { accountFailure, type AccountFailure } from './settings_rules';

export type AccountWrite =
  | { kind: 'create'; body: Record<string, unknown> }
  | { kind: 'update'; id: string; patch: Record<string, unknown> }
  | { kind: 'delete'; id: string };

export interface AccountDeps {
  store: Pick<UserStore, 'addProfile' | 'updateProfile' | 'deleteProfile' | 'refreshProfiles' | 'currentUser'>;
  /** The PC whose mirror this phone follows, if any. */
  link: PcLink | undefined;
}

/** Writes the change; answers the failure to tell, or undefined once it is saved. */
export async function writeAccount(write: AccountWrite, deps: AccountDeps): Promise<AccountFailure | undefined> {
  const { store, link } = deps;
  try {
    if (!link) {
      if (write.kind === 'create') await store.addProfile(write.body);
      else if (write.kind === 'update') await store.updateProfile(write.id, write.patch);
      else if (!(await store.deleteProfile(write.id))) return 'pset.saveFailed';
      return undefined;
    }
    const path = write.kind === 'create' ? '/users' : `/users/${encodeURIComponent(write.id)}`;
    const method = write.kind === 'create' ? 'POST' : write.kind === 'update' ? 'PATCH' : 'DELETE';
    const body = write.kind === 'create' ? write.body : write.kind === 'update' ? write.patch : undefined;
    await pcRequest(link.baseUrl, path, { method, body, token: link.token });
    // The change reaches this phone's copy first: a round already on its way
    // may have begun before it, so one more follows. The copy drops the codes
    // kept for a person whose sessions the shop ended (a new code is one),
    // so one's own new code is kept only once the change is in.
    await runRound(true).catch(() => undefined);
    await runRound(true).catch(() => undefined);
    // One's own new code opens this phone while the PC is away too.
    const me = store.currentUser?.id;
    if (write.kind === 'update' && write.id === me && typeof write.patch.passkey === 'string') {
      await callCore('phone_linked_remember', { userId: me, code: write.patch.passkey }).catch((error: unknown) =>
        logEntry('warn', '[phone] the new code could not be kept for offline sign-in', { error: String(error) }),
      );
    }
    await store.refreshProfiles();
    return undefined;
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    logEntry('warn', '[phone] an account change failed', { error: message });
    return accountFailure(error instanceof PcError ? error.status : undefined, message);
  }
}
