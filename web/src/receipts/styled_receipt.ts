// The drawn designs "elegant" and "bilingual".
import type { RgbaImage } from './raster_image';
import type { ReceiptModel } from './receipt_model';
import type { ReceiptBlock, ReceiptSettings } from './receipt_settings';
import type { Rasteriser } from './scene';

export function drawStyledReceipt(
  _model: ReceiptModel,
  _blocks: ReceiptBlock[],
  _settings: ReceiptSettings,
  _rasteriser: Rasteriser,
  _pictures: Map<string, RgbaImage>,
): RgbaImage {
  throw new Error('design not drawable');
}
