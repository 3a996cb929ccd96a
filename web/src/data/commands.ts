// Calling the application core: the runtime check, the session token of the
// window and which commands carry it, and the conversion of coded refusals.
import { currentLanguage } from '../i18n/current_language';
import { invoke as rawInvoke, BRIDGE_INVOKE_PATH, bridgeHeaders } from '../lib/ipc';
import { convertMissingCommand } from './missing_command';
import { convertFailure } from './refusal';
import { readWindowKey, removeWindowKey, writeWindowKey } from './window_label';

export const AUTH_REQUIRED = 'Authentification requise';
export const NO_RUNTIME =
  'The native desktop runtime is unavailable: start the application in the desktop shell to use this function.';

// ---- Runtime ----------------------------------------------------------------

let bridgeRuntime = false;
// The bridge's answer to the detection call: the program's own facts, read
// once rather than asked again before the first screen.
let bridgeAppInfo: unknown;

/**
 * True when the desktop shell's call channel exists in the page. A page
 * served by the local browser bridge has the bridge's call channel instead,
 * which counts as the desktop runtime.
 */
export function hasDesktopRuntime(): boolean {
  return (typeof window !== 'undefined' && !!window.__KR_IPC__) || bridgeRuntime;
}

export function setBridgeRuntime(on: boolean): void {
  bridgeRuntime = on;
}

/** The meta element the LAN server puts in the pages it serves to phones. */
export const LAN_PAGE_MARK = 'kr-lan-page';

/**
 * Finds out, once before the application mounts, whether the page was
 * served by the local browser bridge: only the bridge answers its call path
 * (the LAN server that serves the same files to phones does not).
 */
export async function detectBridgeRuntime(fetchImpl: typeof fetch = fetch): Promise<boolean> {
  if (typeof window !== 'undefined' && window.__KR_IPC__) return false;
  // The LAN server marks the pages it serves: asking it the bridge's path
  // would only be refused.
  if (typeof document !== 'undefined' && document.querySelector(`meta[name="${LAN_PAGE_MARK}"]`)) {
    bridgeRuntime = false;
    return false;
  }
  try {
    const response = await fetchImpl(BRIDGE_INVOKE_PATH + 'app_get_info', {
      method: 'POST',
      credentials: 'same-origin',
      headers: bridgeHeaders(),
      body: '{}',
    });
    bridgeRuntime = response.ok && (response.headers.get('content-type') ?? '').includes('application/json');
    if (bridgeRuntime) bridgeAppInfo = await response.json().catch(() => undefined);
  } catch {
    bridgeRuntime = false;
  }
  return bridgeRuntime;
}

/** What app_get_info answered to the bridge's detection, when it did. */
export function detectedAppInfo(): unknown {
  return bridgeAppInfo;
}

// ---- Session token ------------------------------------------------------------

export function getRuntimeAuthToken(): string | undefined {
  const token = readWindowKey('kr-desktop-auth-token');
  return token && token !== '' ? token : undefined;
}

export function setRuntimeAuthToken(token: string): void {
  writeWindowKey('kr-desktop-auth-token', token);
}

export function clearRuntimeAuthToken(): void {
  removeWindowKey('kr-desktop-auth-token');
}

/** The window's token, or the error "Authentification requise" before anything is sent. */
export function requireRuntimeAuthToken(): string {
  const token = getRuntimeAuthToken();
  if (!token) throw new Error(AUTH_REQUIRED);
  return token;
}

// ---- Calls ----------------------------------------------------------------------

export type Args = Record<string, unknown>;
export type DesktopInvoke = <T = unknown>(name: string, args?: Args) => Promise<T>;

/**
 * The command call with refusal conversion. Outside the desktop runtime it
 * fails at once; a failure carrying a coded refusal becomes a translated
 * `BackendRefusal`, any other is passed on unchanged.
 */
export function getDesktopInvoke(): DesktopInvoke {
  return async <T,>(name: string, args: Args = {}) => {
    if (!hasDesktopRuntime()) throw new Error(NO_RUNTIME);
    try {
      return await rawInvoke<T>(name, args);
    } catch (failure) {
      const language = currentLanguage();
      throw convertMissingCommand(convertFailure(failure, language), language);
    }
  };
}

/** The command with `authToken` from the window, or "Authentification requise". */
export async function invokeAsSignedIn<T = unknown>(name: string, args: Args = {}): Promise<T> {
  const authToken = requireRuntimeAuthToken();
  return getDesktopInvoke()<T>(name, { ...args, authToken });
}

// Commands that take no session token. Catalogue writes, the database wipe,
// settings writes, the account list, the money reads (sales, purchases, orders,
// supplier accounts, price history, removed lines), the reads of customers
// and suppliers and every write that acts for a person (a sale, the opening
// and closing of a day) are not among them: the core checks the caller's
// session on those.
const WITHOUT_TOKEN = new Set(
  (
    'app_get_info app_get_paths archived_products_list ' +
    'attendance_self_clock attendance_self_clock_available auth_get_mode auth_is_new_installation ' +
    'auth_login auth_open_session catalogue_cursor ' +
    'db_status ' +
    'get_catalog_references get_price_lists get_product_families ' +
    'get_products list_serial_ports list_system_printers list_usb_printers ' +
    'print_raw products_by_ids products_changed_since products_first_by_name profile_get_active ' +
    'profile_get_release ' +
    'register_binding_get register_binding_status register_load_session ' +
    'register_save_session ' +
    'sales_cursor ' +
    'save_export_bytes save_export_file file_path_check scale_discover ' +
    'scale_probe scale_sync_plu serial_device_diagnose serial_device_profile_delete ' +
    'serial_device_profile_save serial_device_profiles_list settings_get ' +
    'shift_get_active ' +
    'tills_on_this_pc'
  ).split(' '),
);

// Commands that move a whole shop's data: the core takes a manager's token,
// or none on a new installation (the home screen's "new PC" path). The
// removed-lines journal takes the token too: the core checks on it the right
// to take a whole line out of a cart and names the cashier from it, and
// refuses a line sent without one.
const TOKEN_WHEN_SIGNED_IN = new Set(['backup_archive_open', 'db_backup_export', 'db_backup_inspect', 'db_backup_restore', 'removed_lines_create']);

export type TokenRule = 'none' | 'required' | 'in-payload' | 'given' | 'raw' | 'when-signed-in';

/** How the command receives the window's session token. */
export function tokenRule(name: string): TokenRule {
  if (name === 'auth_restore_session') return 'given';
  if (name === 'sales_finalize_register_checkout') return 'in-payload';
  if (name === 'app_update_install' || name === 'app_update_check') return 'raw';
  if (TOKEN_WHEN_SIGNED_IN.has(name)) return 'when-signed-in';
  if (WITHOUT_TOKEN.has(name) || name.startsWith('phone_')) return 'none';
  return 'required';
}

/**
 * Calls a command of the core with the session token as the command takes
 * it. A command that needs the token in a window without one fails with
 * "Authentification requise" and nothing is sent.
 */
export async function callCore<T = unknown>(name: string, args: Args = {}): Promise<T> {
  const call = getDesktopInvoke();
  switch (tokenRule(name)) {
    case 'none':
    case 'given':
      return call<T>(name, args);
    case 'in-payload': {
      const authToken = requireRuntimeAuthToken();
      const payload = (args.payload ?? {}) as Args;
      return call<T>(name, { ...args, payload: { ...payload, authToken } });
    }
    case 'raw': {
      if (!hasDesktopRuntime()) throw new Error(NO_RUNTIME);
      const withToken = name === 'app_update_install' ? { ...args, authToken: getRuntimeAuthToken() ?? '' } : args;
      return rawInvoke<T>(name, withToken);
    }
    case 'when-signed-in': {
      const authToken = getRuntimeAuthToken();
      return call<T>(name, authToken ? { ...args, authToken } : args);
    }
    case 'required':
      return invokeAsSignedIn<T>(name, args);
  }
}
