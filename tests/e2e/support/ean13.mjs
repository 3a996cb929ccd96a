// An EAN-13 barcode drawn as grey levels, and a short video of it in the
// YUV4MPEG2 form Chromium's fake camera plays: what a camera sees of a code,
// made here so that no picture comes from outside.

const L = ['0001101', '0011001', '0010011', '0111101', '0100011', '0110001', '0101111', '0111011', '0110111', '0001011'];
const G = L.map((p) => [...p].map((b) => (b === '0' ? '1' : '0')).reverse().join(''));
const R = L.map((p) => [...p].map((b) => (b === '0' ? '1' : '0')).join(''));
const PARITY = ['LLLLLL', 'LLGLGG', 'LLGGLG', 'LLGGGL', 'LGLLGG', 'LGGLLG', 'LGGGLL', 'LGLGLG', 'LGLGGL', 'LGGLGL'];

/** The check digit of 12 digits. */
export function ean13Check(twelve) {
  const sum = [...twelve].reduce((n, d, i) => n + Number(d) * (i % 2 === 0 ? 1 : 3), 0);
  return String((10 - (sum % 10)) % 10);
}

/** The 95 modules (1 = bar) of a 13-digit code. */
export function ean13Modules(code) {
  if (!/^\d{13}$/.test(code) || ean13Check(code.slice(0, 12)) !== code[12]) throw new Error(`not an EAN-13: ${code}`);
  const parity = PARITY[Number(code[0])];
  let bits = '101';
  for (let i = 1; i <= 6; i++) bits += (parity[i - 1] === 'L' ? L : G)[Number(code[i])];
  bits += '01010';
  for (let i = 7; i <= 12; i++) bits += R[Number(code[i])];
  return bits + '101';
}

/** Grey levels (0 black, 255 white) of `code` centred in a width × height picture. */
export function ean13Grey(code, width = 640, height = 360, module = 4) {
  const bits = ean13Modules(code);
  const grey = new Uint8ClampedArray(width * height).fill(255);
  const left = Math.floor((width - bits.length * module) / 2);
  const top = Math.floor(height * 0.2);
  const bottom = Math.floor(height * 0.8);
  for (let y = top; y < bottom; y++) {
    for (let m = 0; m < bits.length; m++) {
      if (bits[m] !== '1') continue;
      for (let x = 0; x < module; x++) grey[y * width + left + m * module + x] = 0;
    }
  }
  return grey;
}

/** A YUV4MPEG2 video of `frames` frames showing `code`. */
export function ean13Video(code, width = 640, height = 360, frames = 5) {
  const y = ean13Grey(code, width, height);
  const chroma = Buffer.alloc((width / 2) * (height / 2), 128);
  const frame = Buffer.concat([Buffer.from('FRAME\n'), Buffer.from(y), chroma, chroma]);
  return Buffer.concat([Buffer.from(`YUV4MPEG2 W${width} H${height} F15:1 Ip A1:1 C420jpeg\n`), ...Array(frames).fill(frame)]);
}
