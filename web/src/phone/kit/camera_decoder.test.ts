import { describe, expect, it } from 'vitest';
import { ean13Grey } from '../../../../tests/e2e/support/ean13.mjs';
import { CameraDecoder, greyLevels } from './camera_decoder';

const rgba = (grey: Uint8ClampedArray) => {
  const data = new Uint8ClampedArray(grey.length * 4);
  grey.forEach((g, i) => data.set([g, g, g, 255], i * 4));
  return data;
};

describe('reading a camera frame', () => {
  const decoder = new CameraDecoder();
  it.each(['6130000000015', '4006381333931', '0012345678905'])('reads the EAN-13 %s', (code) => {
    expect(decoder.decode({ width: 640, height: 360, data: rgba(ean13Grey(code)) })).toBe(code);
  });

  it('reads nothing in a blank frame, and goes on reading after it', () => {
    expect(decoder.decode({ width: 64, height: 48, data: rgba(new Uint8ClampedArray(64 * 48).fill(255)) })).toBeNull();
    expect(decoder.decode({ width: 640, height: 360, data: rgba(ean13Grey('6130000000015')) })).toBe('6130000000015');
  });

  it('weighs colours as the eye does', () => {
    expect([...greyLevels({ width: 3, height: 1, data: new Uint8ClampedArray([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255]) })]).toEqual([76, 149, 28]);
  });
});
