// Sending the catalogue to one scale, and the background run that keeps the
// scales up to date after the catalogue changes.
import type { Product } from '../../data/catalog_types';
import { blocksSending, scaleChecks } from './scale_checks';
import {
  buildPluFile,
  fileFingerprint,
  readDevices,
  readSentMap,
  type ScaleDevice,
  type ScaleKeyAssignment,
  type ScaleLabelLayout,
} from './scale_file';

export interface SyncAnswer {
  ok?: boolean;
  reachable?: boolean;
  keysOk?: boolean;
  keysMessage?: string;
  code?: number;
  message?: string;
  durationMs?: number;
}

export interface SendResult {
  deviceId: string;
  ok: boolean;
  reachable: boolean;
  keysOk: boolean | undefined;
  recordCount: number;
  code: number;
  message: string;
  durationMs: number;
}

/** What sending needs from the program. */
export interface ScalePort {
  settingsGet: (key: string) => Promise<unknown>;
  settingsSave: (key: string, value: unknown) => Promise<unknown>;
  syncPlu: (request: { ip: string; port: number; pluFile: string; keys: ScaleKeyAssignment[] }) => Promise<SyncAnswer>;
  getProducts: () => Promise<Product[]>;
}

const text = (v: unknown) => (v === null || v === undefined ? '' : String(v));

/**
 * Sends the file to one device. A refused call counts as a scale that
 * answered with code −1. On a full success the file's fingerprint is kept
 * under the device's id in "scale.sent".
 */
export async function sendToDevice(port: ScalePort, device: ScaleDevice, products: readonly Product[]): Promise<SendResult> {
  const { pluFile, keys, recordCount } = buildPluFile(products, device);
  let answer: SyncAnswer;
  try {
    answer = (await port.syncPlu({ ip: device.ip, port: device.port, pluFile, keys })) ?? {};
  } catch (e) {
    answer = { ok: false, reachable: true, code: -1, message: e instanceof Error ? e.message : text(e) };
  }
  const ok = answer.ok === true;
  if (ok && answer.keysOk !== false) {
    // Read afresh: another window may have sent to another device meanwhile.
    // A map that cannot be read is left as it is: written over, it would
    // drop the other scales, which the background run then never updates.
    // Either failure leaves this scale's earlier fingerprint, so a scale
    // already followed is sent the file again on the next run.
    try {
      const sent = readSentMap(await port.settingsGet('scale.sent'));
      await port.settingsSave('scale.sent', { ...sent, [device.id]: fileFingerprint(pluFile) });
    } catch {
      // the scale has the file; only its fingerprint is not kept
    }
  }
  return {
    deviceId: device.id,
    ok,
    reachable: answer.reachable !== false,
    keysOk: answer.keysOk,
    recordCount,
    code: typeof answer.code === 'number' ? answer.code : ok ? 0 : -1,
    message: answer.keysOk === false ? text(answer.keysMessage) : text(answer.message),
    durationMs: typeof answer.durationMs === 'number' ? answer.durationMs : 0,
  };
}

export interface AutoSendOutcome {
  /** Why nothing was sent, when nothing was. */
  skipped?: 'never-sent' | 'checks' | 'up-to-date';
  sent: { device: ScaleDevice; result: SendResult }[];
}

/**
 * One background run: only devices that were sent a file once by hand take
 * part; the catalogue is read afresh, and nothing goes out while a check
 * fails; a device whose file did not change is left alone.
 */
export async function autoSendRun(port: ScalePort, layout: ScaleLabelLayout): Promise<AutoSendOutcome> {
  const [devicesValue, sentValue] = await Promise.all([port.settingsGet('scale.devices'), port.settingsGet('scale.sent')]);
  const devices = readDevices(devicesValue);
  const sent = readSentMap(sentValue);
  const followed = devices.filter((d) => d.enabled && sent[d.id] !== undefined);
  if (followed.length === 0) return { skipped: 'never-sent', sent: [] };
  const products = await port.getProducts();
  if (blocksSending(scaleChecks(devices, products, layout))) return { skipped: 'checks', sent: [] };
  const due = followed.filter((d) => sent[d.id] !== fileFingerprint(buildPluFile(products, d).pluFile));
  if (due.length === 0) return { skipped: 'up-to-date', sent: [] };
  const results: AutoSendOutcome['sent'] = [];
  for (const device of due) results.push({ device, result: await sendToDevice(port, device, products) });
  return { sent: results };
}

/** The reason shown when a device could not be updated. */
export type FailureReason = { kind: 'unreachable' } | { kind: 'keys'; message: string } | { kind: 'other'; message: string };

export function failureReason(r: SendResult): FailureReason {
  if (!r.reachable) return { kind: 'unreachable' };
  if (r.ok && r.keysOk === false) return { kind: 'keys', message: r.message };
  return { kind: 'other', message: r.message };
}

export const succeeded = (r: SendResult): boolean => r.ok && r.keysOk !== false;
