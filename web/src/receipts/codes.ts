// The receipt's pictures of codes: CODE128 (set B) bars and QR modules, as
// plain data that a raster page or an SVG draws.
import qrcode from 'qrcode-generator';
import { escapeHtml } from '../data/html';

// Bar and space widths of the 107 CODE128 symbols (106 is the stop, 13 modules).
const PATTERNS = (
  '212222 222122 222221 121223 121322 131222 122213 122312 132212 221213 221312 231212 112232 122132 ' +
  '122231 113222 123122 123221 223211 221132 221231 213212 223112 312131 311222 321122 321221 312212 ' +
  '322112 322211 212123 212321 232121 111323 131123 131321 112313 132113 132311 211313 231113 231311 ' +
  '112133 112331 132131 113123 113321 133121 313121 211331 231131 213113 213311 213131 311123 311321 ' +
  '331121 312113 312311 332111 314111 221411 431111 111224 111422 121124 121421 141122 141221 112214 ' +
  '112412 122114 122411 142112 142211 241211 221114 413111 241112 134111 111242 121142 121241 114212 ' +
  '124112 124211 411212 421112 421211 212141 214121 412121 111143 111341 131141 114113 114311 411113 ' +
  '411311 113141 114131 311141 411131 211412 211214 211232 2331112'
).split(' ');
export const CODE128_PATTERNS: readonly string[] = PATTERNS;
const START_B = 104;
const STOP = 106;

/**
 * The modules of a CODE128 set B symbol (true = bar), quiet zones excluded;
 * null when a character is outside set B (printable ASCII).
 */
export function code128Modules(text: string): boolean[] | null {
  const values: number[] = [START_B];
  for (const ch of text) {
    const c = ch.charCodeAt(0);
    if (ch.length !== 1 || c < 32 || c > 126) return null;
    values.push(c - 32);
  }
  let check = START_B;
  for (let i = 1; i < values.length; i++) check += values[i] * i;
  values.push(check % 103, STOP);
  const modules: boolean[] = [];
  for (const v of values) {
    const widths = PATTERNS[v];
    for (let i = 0; i < widths.length; i++) {
      for (let k = 0; k < Number(widths[i]); k++) modules.push(i % 2 === 0);
    }
  }
  return modules;
}

/** The receipt code as an SVG for screens: module width 1.35, height 42, margin 4, no text. */
export function receiptBarcodeSvg(code: string): string {
  const modules = code128Modules(code);
  if (!modules) return '';
  const w = 1.35;
  const margin = 4;
  let path = '';
  for (let i = 0; i < modules.length; i++) if (modules[i]) path += `M${(margin + i * w).toFixed(2)} ${margin}h${w}v42h-${w}z`;
  const width = (2 * margin + modules.length * w).toFixed(2);
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${42 + 2 * margin}" ` +
    `viewBox="0 0 ${width} ${42 + 2 * margin}" role="img" aria-label="${escapeHtml(code)}" shape-rendering="crispEdges">` +
    `<rect width="100%" height="100%" fill="#fff"/><path d="${path}" fill="#000"/></svg>`
  );
}

/** QR modules (error correction M) of a text, or null when it cannot be encoded. */
export function qrModules(text: string): boolean[][] | null {
  try {
    const qr = qrcode(0, 'M');
    qr.addData(text);
    qr.make();
    const n = qr.getModuleCount();
    const rows: boolean[][] = [];
    for (let r = 0; r < n; r++) {
      const row: boolean[] = [];
      for (let c = 0; c < n; c++) row.push(qr.isDark(r, c));
      rows.push(row);
    }
    return rows;
  } catch {
    return null;
  }
}

/** A QR code as an SVG of `size` pixels, quiet zone of 2 modules. */
export function qrSvg(text: string, size: number): string {
  const rows = qrModules(text);
  if (!rows) return '';
  const n = rows.length + 4;
  let d = '';
  rows.forEach((row, r) => row.forEach((dark, c) => (d += dark ? `M${c + 2} ${r + 2}h1v1h-1z` : '')));
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 ${n} ${n}" ` +
    `shape-rendering="crispEdges"><rect width="${n}" height="${n}" fill="#fff"/><path d="${d}" fill="#000"/></svg>`
  );
}
