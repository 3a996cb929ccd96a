// A pane whose width the user drags; the width is kept per PC under the
// pane's key.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { paneWidth, type Pane } from './console_panes';

function readWidth(pane: Pane): number {
  try {
    return paneWidth(localStorage.getItem(pane.key), pane);
  } catch {
    return pane.fallback;
  }
}

export function ResizablePane({ pane, label, children, testId, className }: { pane: Pane; label: string; children: ReactNode; testId?: string; className?: string }) {
  const [width, setWidth] = useState(() => readWidth(pane));
  const drag = useRef<{ x: number; width: number; sign: number } | null>(null);
  useEffect(() => {
    const move = (e: PointerEvent) => {
      const d = drag.current;
      if (!d) return;
      setWidth(paneWidth(d.width + (d.x - e.clientX) * d.sign, pane));
    };
    const up = () => {
      if (!drag.current) return;
      drag.current = null;
      setWidth((w) => {
        try {
          localStorage.setItem(pane.key, String(w));
        } catch {
          // Storage full or refused: the width holds for this visit.
        }
        return w;
      });
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
  }, [pane]);
  return (
    <aside className={className ? `console-inspector ${className}` : 'console-inspector'} style={{ width }} aria-label={label} data-testid={testId}>
      <div
        className="console-resize"
        role="separator"
        aria-orientation="vertical"
        onPointerDown={(e) => {
          // The pane sits at the end of the line: dragging towards the start widens it, whichever the direction.
          const rtl = getComputedStyle(e.currentTarget).direction === 'rtl';
          drag.current = { x: e.clientX, width, sign: rtl ? -1 : 1 };
        }}
      />
      {children}
    </aside>
  );
}
