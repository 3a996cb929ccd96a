// The stored form of a designed label and the layout a new shop starts with.
// Kept apart from the layout's geometry so that the settings document can
// hold its default without reaching into the label printing code.
export type Preset = 'standard' | 'stacked' | 'diagonal' | 'barcode-first' | 'side-by-side' | 'price-focus' | 'promotion' | 'custom';
export type BarFormat = 'AUTO' | 'EAN13' | 'EAN8' | 'CODE128';
export type Font = '1' | '2' | '3' | '4' | '5';

export interface LabelLayout {
  editorMode: 'simple' | 'advanced';
  preset: Preset;
  width: number;
  height: number;
  gap: number;
  nameFont: Font;
  nameY: number;
  showName: boolean;
  showBarcode: boolean;
  barcodeHeight: number;
  barcodeY: number;
  barcodeScale: number;
  barcodeFormat: BarFormat;
  fitBarcode: boolean;
  showBarcodeText: boolean;
  showQr: boolean;
  qrSize: number;
  qrY: number;
  numberFont: Font;
  priceFont: Font;
  priceY: number;
  showPrice: boolean;
  copies: number;
}

export const DEFAULT_LABEL_LAYOUT: Readonly<LabelLayout> = Object.freeze({
  editorMode: 'simple',
  preset: 'standard',
  width: 40,
  height: 20,
  gap: 2,
  nameFont: '2',
  nameY: 20,
  showName: true,
  showBarcode: true,
  barcodeHeight: 50,
  barcodeY: 50,
  barcodeScale: 2,
  barcodeFormat: 'AUTO',
  fitBarcode: true,
  showBarcodeText: true,
  showQr: false,
  qrSize: 72,
  qrY: 44,
  numberFont: '2',
  priceFont: '3',
  priceY: 128,
  showPrice: true,
  copies: 1,
});
