// Shared steps of the console screens' browser cases: the style saved for
// the PC, and reading back a saved workbook.
import { readFile } from 'node:fs/promises';
import { inflateRawSync } from 'node:zlib';

/** Saves the console style in the PC's settings, as the settings screen does. */
export async function consoleStyle(kr, extra = {}) {
  const authToken = await kr.managerToken();
  await kr.call('settings_save', { key: 'kr-settings', value: { uiStyle: 'console', ...extra }, authToken });
}

/** The files of a zip archive (a workbook) by name, as text. */
export async function unzip(path) {
  const data = await readFile(path);
  let end = data.length - 22;
  while (end >= 0 && data.readUInt32LE(end) !== 0x06054b50) end -= 1;
  if (end < 0) throw new Error('not a zip archive');
  const count = data.readUInt16LE(end + 10);
  let at = data.readUInt32LE(end + 16);
  const files = new Map();
  for (let i = 0; i < count; i += 1) {
    const method = data.readUInt16LE(at + 10);
    const size = data.readUInt32LE(at + 20);
    const nameLength = data.readUInt16LE(at + 28);
    const extraLength = data.readUInt16LE(at + 30);
    const commentLength = data.readUInt16LE(at + 32);
    const local = data.readUInt32LE(at + 42);
    const name = data.subarray(at + 46, at + 46 + nameLength).toString('utf8');
    const start = local + 30 + data.readUInt16LE(local + 26) + data.readUInt16LE(local + 28);
    const body = data.subarray(start, start + size);
    files.set(name, (method === 8 ? inflateRawSync(body) : body).toString('utf8'));
    at += 46 + nameLength + extraLength + commentLength;
  }
  return files;
}

/** The cells of one row of a sheet's XML, by column letter: {value, formula}. */
export function sheetRow(xml, n) {
  const row = new RegExp(`<row r="${n}"[^>]*>(.*?)</row>`).exec(xml)?.[1] ?? '';
  const cells = {};
  for (const m of row.matchAll(/<c r="([A-Z]+)\d+"[^>]*?(?:\/>|>(.*?)<\/c>)/g)) {
    const inner = m[2] ?? '';
    cells[m[1]] = { formula: /<f>(.*?)<\/f>/.exec(inner)?.[1], value: /<v>(.*?)<\/v>/.exec(inner)?.[1] };
  }
  return cells;
}
