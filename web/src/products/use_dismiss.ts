// Closes a menu or popover on Escape or on a press outside it.
import { useEffect, type RefObject } from 'react';

export function useDismiss(open: boolean, close: () => void, inside: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close();
    };
    const onPress = (e: PointerEvent) => {
      const target = e.target as HTMLElement | null;
      // The button that opened it toggles it on its own.
      if (target?.closest?.('[aria-haspopup]')) return;
      if (inside.current && !inside.current.contains(target)) close();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointerdown', onPress);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('pointerdown', onPress);
    };
  }, [open, close, inside]);
}
