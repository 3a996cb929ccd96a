// How the page's requests reach the reading service: through the core's
// commands in the desktop window, through the PC's LAN route on a linked
// phone. Either way the core adds the shop's key; the page never has it.
import { callCore } from '../data/commands';
import type { LanApiClient } from '../data/lan_client';
import { ScanUnreached, type DocumentScanSettings, type ScanReply, type ScanTransport } from './scan_client';
import { AUTO_MODEL } from './scan_models';

/** The core's texts when it cannot reach the service. */
const UNREACHED = /^(Pas de connexion au service de lecture|Connexion au service de lecture refusée)/;

type Call = <T>(name: string, args?: Record<string, unknown>) => Promise<T>;

export function coreTransport(call: Call = callCore): ScanTransport {
  return {
    async send({ requestId, target, body, apiKey }) {
      try {
        return await call<ScanReply>('document_scan_send', { requestId, target, body, ...(apiKey ? { apiKey } : {}) });
      } catch (failure) {
        const message = failure instanceof Error ? failure.message : String(failure);
        if (UNREACHED.test(message)) throw new ScanUnreached(message);
        throw failure;
      }
    },
    cancel: (requestId) => call('document_scan_cancel', { requestId }),
  };
}

/**
 * A linked phone's transport: POST /document-scan of its PC. A request that
 * cannot reach the PC is "offline"; the PC refusing a body over its cap, or
 * taking no more large bodies for now, reads as the service would ("too
 * large", "busy"); its other refusals (rights, a lost session) are failures
 * with the PC's text. A running request cannot be cancelled from the phone,
 * so its answer is only ignored.
 */
export function lanTransport(client: Pick<LanApiClient, 'post'>): ScanTransport {
  return {
    async send({ requestId, target, body }) {
      try {
        return await client.post<ScanReply>('/document-scan', { requestId, target, body });
      } catch (failure) {
        const status = (failure as { status?: unknown })?.status;
        const message = failure instanceof Error ? failure.message : String(failure);
        // No status, or the phone client's 0: the PC was not reached.
        if (typeof status !== 'number' || status < 100) throw new ScanUnreached(message);
        if (status === 413 || status === 503) return { status, body: message };
        throw failure;
      }
    },
    cancel: async () => false,
  };
}

export function normalizeScanSettings(raw: unknown): DocumentScanSettings {
  const r = raw && typeof raw === 'object' && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {};
  const model = typeof r.model === 'string' && r.model.trim() !== '' ? r.model.trim() : AUTO_MODEL;
  return { configured: r.configured === true, model };
}

/** The shop's reading settings as a window may see them; a failed read counts as nothing stored. */
export async function loadDocumentScanSettings(call: Call = callCore): Promise<DocumentScanSettings> {
  try {
    return normalizeScanSettings(await call('document_scan_settings_get'));
  } catch {
    return { configured: false, model: AUTO_MODEL };
  }
}

/** Saves the model and, when typed, a new key (an empty key clears it); a refusal is the caller's. */
export async function saveDocumentScanSettings(form: { apiKey?: string; model: string }, call: Call = callCore): Promise<DocumentScanSettings> {
  const model = form.model.trim() || AUTO_MODEL;
  return normalizeScanSettings(await call('document_scan_settings_save', { apiKey: form.apiKey === undefined ? null : form.apiKey.trim(), model }));
}
