// A long list drawn a window at a time: every row has the same height, and
// only the rows in view (and a few around them) are in the page.
import { useEffect, useRef, useState, type ReactNode } from 'react';

const OVERSCAN = 8;

export function WindowedRows({
  count,
  rowHeight,
  maxHeight,
  row,
  testId,
  className,
}: {
  count: number;
  rowHeight: number;
  maxHeight: number;
  row: (index: number) => ReactNode;
  testId?: string;
  className?: string;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: maxHeight });
  useEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(() => setView({ top: el.scrollTop, height: el.clientHeight || maxHeight }));
    watch.observe(el);
    return () => watch.disconnect();
  }, [maxHeight]);
  const first = Math.max(0, Math.floor(view.top / rowHeight) - OVERSCAN);
  const last = Math.min(count, Math.ceil((view.top + view.height) / rowHeight) + OVERSCAN);
  const rows: ReactNode[] = [];
  for (let i = first; i < last; i += 1) {
    rows.push(
      <div key={i} className="windowed-row" style={{ position: 'absolute', top: i * rowHeight, height: rowHeight, insetInline: 0 }}>
        {row(i)}
      </div>,
    );
  }
  return (
    <div
      ref={box}
      className={`windowed${className ? ` ${className}` : ''}`}
      data-testid={testId}
      style={{ maxHeight, overflow: 'auto', position: 'relative' }}
      onScroll={(e) => setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight || maxHeight })}
    >
      <div style={{ height: count * rowHeight, position: 'relative' }}>{rows}</div>
    </div>
  );
}
