// A scanned code on the phone against the same code on the PC till, both
// read by the tills' one scan rule among 100,000 articles, until the line is
// in the cart (target: at most 1.5× the PC till's). Neither writes its cart
// out on that path: the PC till saves 1 s after the last change, the phone
// at most every 250 ms, and that write is timed apart. And the camera's path for one
// frame (grey levels, then the decoder) against the decoder's own bare
// decode of the same frame's grey levels (target: at most 2×). Ratios are
// medians of rounds timed back to back; over a target the run fails.
import { bench, describe } from 'vitest';
import { BinaryBitmap, DecodeHintType, HybridBinarizer, MultiFormatReader, BarcodeFormat, RGBLuminanceSource } from '@zxing/library';
import { ean13Grey } from '../../tests/e2e/support/ean13.mjs';
import { CameraDecoder } from '../src/phone/kit/camera_decoder';
import { emptyCart, withLine, type PhoneCart } from '../src/phone/sell/sell_rules';
import { addLine, emptyTill } from '../src/till/cart/carts';
import { buildCodeMap } from '../src/till/input/code_map';
import { DEFAULT_SCALE_RULE } from '../src/till/input/scale_label';
import { readScan, type ScanInputs } from '../src/till/input/scan_rule';
import { productLine } from '../src/till/pricing/lines';
import { product } from '../src/till/pricing/test_fixtures';
import { pairedRatio, pairedRatioAsync } from './paired_ratio';

const COUNT = 100_000;
const SCANS = 200;
const catalogue = Array.from({ length: COUNT }, (_, i) => product(`prd-${i}`, { name: `Article ${i}`, barcode: String(6130000000000 + i * 7), barcodes: [String(6130000000000 + i * 7)], price: 100 + (i % 900) }));
const inputs: ScanInputs = {
  codeMap: buildCodeMap(catalogue),
  scaleRule: DEFAULT_SCALE_RULE,
  productsById: new Map(catalogue.map((p) => [p.id, p])),
  receipts: true,
  findSale: async () => null,
  findUnits: async () => [],
};
const codes = Array.from({ length: SCANS }, (_, k) => String(6130000000000 + ((k * 7919) % COUNT) * 7));
let sink = 0;

async function pcTillScans(): Promise<void> {
  let till = emptyTill();
  for (const code of codes) {
    const r = await readScan(code, inputs);
    if (r.kind === 'product') till = addLine(till, productLine(r.product, r.quantity, { barcode: r.code }));
  }
  sink += till.carts[1].lines.length;
}

async function phoneScans(): Promise<void> {
  let cart: PhoneCart = emptyCart();
  for (const code of codes) {
    const r = await readScan(code, inputs);
    if (r.kind !== 'product') continue;
    cart = withLine(cart, productLine(r.product, r.quantity, { barcode: r.code }));
  }
  sink += cart.items.length;
}

// The phone's write of a cart of 200 lines, as its save does it.
const fullCart = codes.reduce((c, code, i) => withLine(c, productLine(catalogue[(i * 7919) % COUNT], 1, { barcode: code })), emptyCart());
const writeCart = () => {
  sink += JSON.stringify({ current: fullCart, parked: [] }).length;
};

const WIDTH = 640;
const HEIGHT = 360;
const grey = ean13Grey('6130000000015', WIDTH, HEIGHT);
const rgba = new Uint8ClampedArray(WIDTH * HEIGHT * 4);
grey.forEach((g, i) => rgba.set([g, g, g, 255], i * 4));
const frame = { width: WIDTH, height: HEIGHT, data: rgba };
const camera = new CameraDecoder();
const bareReader = new MultiFormatReader();
bareReader.setHints(new Map<DecodeHintType, unknown>([[DecodeHintType.POSSIBLE_FORMATS, [BarcodeFormat.EAN_13, BarcodeFormat.EAN_8, BarcodeFormat.UPC_E, BarcodeFormat.CODE_128, BarcodeFormat.CODE_39, BarcodeFormat.QR_CODE]], [DecodeHintType.TRY_HARDER, true]]));

const cameraFrame = () => {
  sink += camera.decode(frame)?.length ?? 0;
};
const bareDecode = () => {
  sink += bareReader.decodeWithState(new BinaryBitmap(new HybridBinarizer(new RGBLuminanceSource(grey, WIDTH, HEIGHT)))).getText().length;
  bareReader.reset();
};
// Both read the code, else the ratio compares nothing.
if (camera.decode(frame) !== '6130000000015') throw new Error('the camera path did not read the frame');

const scanRatio = await pairedRatioAsync(phoneScans, pcTillScans, 31);
const frameRatio = await pairedRatio(cameraFrame, bareDecode, 31);
process.stdout.write(`[phone scan bench] ${SCANS} scans into the phone's cart / the same into the PC till's: ${scanRatio.toFixed(2)}x (target <= 1.5x)\n`);
process.stdout.write(`[phone scan bench] the phone's write of a ${SCANS}-line cart: ${(() => {
  const t0 = performance.now();
  for (let i = 0; i < 50; i++) writeCart();
  return ((performance.now() - t0) / 50).toFixed(3);
})()} ms\n`);
process.stdout.write(`[phone scan bench] one camera frame decoded / the decoder's bare decode: ${frameRatio.toFixed(2)}x (target <= 2x)\n`);
if (sink < 0) process.stdout.write(String(sink));
if (scanRatio > 1.5) throw new Error(`over target: the phone's scans ${scanRatio.toFixed(2)}x the PC till's`);
if (frameRatio > 2) throw new Error(`over target: a camera frame ${frameRatio.toFixed(2)}x the bare decode`);

describe('phone scans', () => {
  bench(`PC till: ${SCANS} scans into the cart`, () => pcTillScans());
  bench(`phone: ${SCANS} scans into the cart`, () => phoneScans());
  bench(`phone: the write of a ${SCANS}-line cart`, writeCart);
  bench('bare: one frame decoded', bareDecode);
  bench('camera: one frame decoded', cameraFrame);
});
