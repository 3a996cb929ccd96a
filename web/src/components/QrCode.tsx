// A QR code drawn as an SVG of dark modules on a light square.
import qrcode from 'qrcode-generator';
import { useMemo } from 'react';

interface Props {
  text: string;
  size: number;
  /** Quiet zone in modules. */
  margin: number;
  dark: string;
  light: string;
}

export function QrCode({ text, size, margin, dark, light }: Props) {
  const path = useMemo(() => {
    const qr = qrcode(0, 'M');
    qr.addData(text);
    qr.make();
    const n = qr.getModuleCount();
    let d = '';
    for (let r = 0; r < n; r += 1) {
      for (let c = 0; c < n; c += 1) if (qr.isDark(r, c)) d += `M${c + margin} ${r + margin}h1v1h-1z`;
    }
    return { d, span: n + 2 * margin };
  }, [text, margin]);
  return (
    <svg width={size} height={size} viewBox={`0 0 ${path.span} ${path.span}`} role="img" aria-label={text} shapeRendering="crispEdges">
      <rect width={path.span} height={path.span} fill={light} />
      <path d={path.d} fill={dark} />
    </svg>
  );
}
