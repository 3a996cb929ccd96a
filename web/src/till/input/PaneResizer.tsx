// The handle between two layout pieces: dragging changes the piece's width
// within its limits, kept per account.
import { useRef } from 'react';
import { clampPaneWidth, savePaneWidth } from './layout';
import './till_input.css';

export interface PaneResizerProps {
  piece: string;
  width: number;
  userId: string | null | undefined;
  /** `lockRegisterPanels`: the handle does nothing. */
  locked?: boolean;
  /** +1 when dragging to the end side widens the piece, −1 when it narrows it. */
  direction?: 1 | -1;
  onWidth: (width: number) => void;
}

export default function PaneResizer({ piece, width, userId, locked, direction = 1, onWidth }: PaneResizerProps) {
  const start = useRef<{ x: number; width: number } | null>(null);
  if (locked) return null;
  return (
    <div
      className="ti-resizer"
      role="separator"
      aria-orientation="vertical"
      onPointerDown={(e) => {
        start.current = { x: e.clientX, width };
        e.currentTarget.setPointerCapture(e.pointerId);
      }}
      onPointerMove={(e) => {
        if (!start.current) return;
        const rtl = getComputedStyle(e.currentTarget).direction === 'rtl' ? -1 : 1;
        onWidth(clampPaneWidth(piece, start.current.width + (e.clientX - start.current.x) * direction * rtl));
      }}
      onPointerUp={(e) => {
        if (!start.current) return;
        start.current = null;
        e.currentTarget.releasePointerCapture(e.pointerId);
        savePaneWidth(piece, userId, width);
      }}
    />
  );
}
