// Keeps one of the guide's boxes on a free spot of the window while the page
// under it changes (a dialog opens, the dock appears, the window is resized).
import { useLayoutEffect, useState, type CSSProperties, type RefObject } from 'react';
import { freeSpot, type Box } from './free_spot';

// What a person uses or reads off the page: its controls, and the figures a
// screen marks as kept clear (a till's total, the Console's figures).
const CONTROLS =
  'button, a[href], input, select, textarea, summary, [role="button"], [role="tab"], [role="menuitem"], [contenteditable="true"], [data-keep-clear], .console-figure';
const MODAL = '[aria-modal="true"], dialog[open]';
/** Room left between the box and a control, so the two never touch. */
const GAP = 6;
const MARGIN = 16;

const shown = (r: DOMRect) => r.width > 0 && r.height > 0;

/**
 * The page's controls a person may use now: while a modal dialog is open,
 * that dialog (all of it: its text is read before its buttons are pressed);
 * otherwise every visible control outside the guide.
 */
function obstacles(own: Element): { obstacles: Box[]; controls: Box[] } {
  const inView = (r: DOMRect) => r.bottom > 0 && r.right > 0 && r.top < window.innerHeight && r.left < window.innerWidth;
  const grow = (r: DOMRect): Box => ({ left: r.left - GAP, top: r.top - GAP, width: r.width + 2 * GAP, height: r.height + 2 * GAP });
  const mine = (el: Element) => own.contains(el) || !!el.closest('.guide-container');
  const controlsIn = (root: ParentNode) => {
    const out: Box[] = [];
    for (const el of root.querySelectorAll(CONTROLS)) {
      if (mine(el)) continue;
      const r = el.getBoundingClientRect();
      if (shown(r) && inView(r)) out.push(grow(r));
    }
    return out;
  };
  const modals = [...document.querySelectorAll(MODAL)].filter((m) => !mine(m) && shown(m.getBoundingClientRect()));
  // A tall dialog may leave no free place: its buttons are then what must stay in reach.
  if (modals.length > 0) return { obstacles: modals.map((m) => grow(m.getBoundingClientRect())), controls: modals.flatMap(controlsIn) };
  const controls = controlsIn(document);
  return { obstacles: controls, controls };
}

/**
 * The position style for the box in `ref`, moved whenever the page changes;
 * it starts on the `side` of the line (the end by default) and slides away.
 */
export function useFreeSpot(
  ref: RefObject<HTMLElement>,
  edge: 'top' | 'bottom',
  pageRtl: boolean,
  enabled: boolean,
  side: 'start' | 'end' = 'end',
): CSSProperties | undefined {
  // The spot finder starts on the end side, which is the left one right to left.
  const rtl = side === 'end' ? pageRtl : !pageRtl;
  const [spot, setSpot] = useState<{ left: number; top: number } | undefined>(undefined);
  useLayoutEffect(() => {
    if (!enabled) return;
    let frame = 0;
    const place = () => {
      frame = 0;
      const el = ref.current;
      if (!el) return;
      const at = freeSpot({
        width: el.offsetWidth,
        height: el.offsetHeight,
        viewWidth: document.documentElement.clientWidth,
        viewHeight: window.innerHeight,
        edge,
        rtl,
        margin: MARGIN,
        ...obstacles(el),
      });
      setSpot((old) => (old && old.left === at.left && old.top === at.top ? old : at));
    };
    const later = () => {
      if (frame === 0) frame = requestAnimationFrame(place);
    };
    place();
    const seen = new MutationObserver((records) => {
      if (records.some((r) => !(r.target instanceof Element && r.target.closest('.guide-container')))) later();
    });
    seen.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class', 'style', 'hidden', 'open', 'aria-modal'] });
    window.addEventListener('resize', later);
    window.addEventListener('scroll', later, true);
    return () => {
      seen.disconnect();
      window.removeEventListener('resize', later);
      window.removeEventListener('scroll', later, true);
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [ref, edge, rtl, enabled]);
  if (!enabled || !spot) return undefined;
  // Physical sides only: inline, they win over the stylesheet's logical ones in both directions.
  return { left: spot.left, top: spot.top, right: 'auto', bottom: 'auto' };
}
