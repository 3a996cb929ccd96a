// Reading a code from a camera frame where the phone has no reader of its
// own: the frame's pixels as grey levels, handed to a barcode decoder that
// is part of the program (its code is served by the program itself, nothing
// is fetched from outside the shop).
import { BarcodeFormat, BinaryBitmap, DecodeHintType, HybridBinarizer, MultiFormatReader, NotFoundException, RGBLuminanceSource } from '@zxing/library';

/**
 * The codes a shop's camera reads: articles' codes and the pairing QR code.
 * A UPC-A symbol is read as the EAN-13 it also is (a leading 0), the 13
 * digits a hand scanner types and the catalogue holds.
 */
const FORMATS = [BarcodeFormat.EAN_13, BarcodeFormat.EAN_8, BarcodeFormat.UPC_E, BarcodeFormat.CODE_128, BarcodeFormat.CODE_39, BarcodeFormat.QR_CODE];

export interface Frame {
  width: number;
  height: number;
  /** RGBA bytes, 4 per pixel, as a canvas gives them. */
  data: Uint8ClampedArray;
}

/** Grey levels of an RGBA frame (the eye's weights, in integers). */
export function greyLevels(frame: Frame): Uint8ClampedArray {
  const n = frame.width * frame.height;
  const out = new Uint8ClampedArray(n);
  const d = frame.data;
  for (let i = 0, j = 0; i < n; i++, j += 4) out[i] = (d[j] * 77 + d[j + 1] * 150 + d[j + 2] * 29) >> 8;
  return out;
}

export class CameraDecoder {
  private readonly reader = new MultiFormatReader();
  constructor() {
    const hints = new Map<DecodeHintType, unknown>([
      [DecodeHintType.POSSIBLE_FORMATS, FORMATS],
      [DecodeHintType.TRY_HARDER, true],
    ]);
    this.reader.setHints(hints);
  }

  /** The code of grey levels `grey` (width × height), or null when the frame holds none. */
  decodeGrey(grey: Uint8ClampedArray, width: number, height: number): string | null {
    try {
      return this.reader.decodeWithState(new BinaryBitmap(new HybridBinarizer(new RGBLuminanceSource(grey, width, height)))).getText();
    } catch (error) {
      if (error instanceof NotFoundException || (error as { name?: string })?.name?.endsWith('Exception')) return null;
      throw error;
    } finally {
      this.reader.reset();
    }
  }

  /** The code of a camera frame, or null. */
  decode(frame: Frame): string | null {
    return this.decodeGrey(greyLevels(frame), frame.width, frame.height);
  }
}
