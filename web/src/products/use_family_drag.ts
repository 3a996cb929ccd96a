// Dragging a family with the pointer, in the panel and in the family
// dialog: the drag starts after 5 px, the target is the nearest element
// marked `data-family-drop`, and the position follows the pointer's place in
// the target's height (before, inside, after).
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useT } from '../i18n/LanguageProvider';
import { useToast } from '../shell/Toasts';
import { applyFamilyDrop } from './family_actions';
import { dropPositionAt, type DropPosition, type ProductFamily } from './family_rules';

const DRAG_START_PX = 5;

export interface FamilyDrag {
  id: string;
  x: number;
  y: number;
  active: boolean;
  target?: string;
  position?: DropPosition;
}

export function useFamilyDrag(order: readonly ProductFamily[], after?: () => void) {
  const { t } = useT();
  const toast = useToast();
  const [drag, setDrag] = useState<FamilyDrag | null>(null);
  const ref = useRef<FamilyDrag | null>(null);
  ref.current = drag;
  // The click that follows the release of a drag is not a selection.
  const swallowClick = useRef(false);
  const dragging = drag !== null;

  useEffect(() => {
    if (!dragging) return;
    const move = (e: PointerEvent) => {
      const d = ref.current;
      if (!d) return;
      const active = d.active || Math.hypot(e.clientX - d.x, e.clientY - d.y) >= DRAG_START_PX;
      let target: string | undefined;
      let position: DropPosition | undefined;
      const el = (document.elementFromPoint(e.clientX, e.clientY) as HTMLElement | null)?.closest<HTMLElement>('[data-family-drop]');
      if (active && el) {
        const r = el.getBoundingClientRect();
        target = el.dataset.familyDrop;
        position = dropPositionAt(r.height > 0 ? (e.clientY - r.top) / r.height : 0.5);
      }
      setDrag({ ...d, active, target, position });
    };
    const up = () => {
      const d = ref.current;
      setDrag(null);
      if (d?.active) {
        swallowClick.current = true;
        setTimeout(() => (swallowClick.current = false), 0);
      }
      if (d?.active && d.target && d.position)
        void applyFamilyDrop(order, d.id, d.target, d.position, t, toast).then((ok) => ok && after?.());
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
  }, [dragging, order, t, toast, after]);

  const nameOf = (id: string | undefined) => order.find((f) => f.id === id)?.name ?? '';
  const live = drag?.active
    ? drag.target && drag.position
      ? t(`families.release.${drag.position}`, { name: nameOf(drag.id), target: nameOf(drag.target) })
      : t('families.guideHover')
    : null;

  return {
    drag,
    live,
    /** Clicks that ended a drag are not selections. */
    wasDragging: () => swallowClick.current || ref.current?.active === true,
    start: (id: string, e: ReactPointerEvent) => {
      if (e.button !== 0) return;
      setDrag({ id, x: e.clientX, y: e.clientY, active: false });
    },
    rowClass: (id: string) => (drag?.active && drag.target === id ? ` drop-${drag.position}` : ''),
  };
}
