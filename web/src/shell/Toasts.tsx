// Toasts: one shown at a time, a new one replacing it. They sit at the top
// of the window on the reading side, where no screen keeps its total, its
// action keys or a dialog's buttons, but where titles and tabs are: a
// notice goes after 4 s, and stays only while the pointer rests on it (to
// reach its link).
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { useT } from '../i18n/LanguageProvider';
import { useFreeSpot } from './guide/use_free_spot';

export interface Toast {
  title: string;
  description?: string;
  variant?: 'default' | 'destructive';
  action?: { label: string; onClick: () => void };
}

type Show = (toast: Toast) => void;
/** How long a notice may cover the top of the screen. */
export const TOAST_MS = 4000;
const Ctx = createContext<Show>(() => {});
let globalShow: Show = () => {};
let globalDismiss: () => void = () => {};

/** For background jobs that are not screens. */
export const showToast: Show = (t) => globalShow(t);

/** Takes the current toast away (a sign-in that succeeded ends the failed one's notice). */
export const dismissToast = () => globalDismiss();

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toast, setToast] = useState<(Toast & { n: number }) | undefined>();
  const counter = useRef(0);
  const show = useCallback<Show>((t) => setToast({ ...t, n: ++counter.current }), []);
  globalShow = show;
  globalDismiss = () => setToast(undefined);
  const { dir, t } = useT();
  const [held, setHeld] = useState(false);
  useEffect(() => {
    if (!toast || held) return;
    const timer = setTimeout(() => setToast(undefined), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast, held]);
  useEffect(() => setHeld(false), [toast?.n]);
  // On a desktop window the notice keeps off the page's controls (a
  // screen's period buttons, a dialog), sliding down or to the other side
  // until it hides none; a phone's narrow screen keeps it at its top.
  const box = useRef<HTMLDivElement>(null);
  const wide = typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia('(min-width: 768px) and (pointer: fine)').matches;
  const spot = useFreeSpot(box, 'top', dir === 'rtl', toast !== undefined && wide, 'start');
  return (
    <Ctx.Provider value={show}>
      {children}
      {toast && (
        <div
          key={toast.n}
          ref={box}
          style={spot}
          role="status"
          aria-live="polite"
          className={`toast ${toast.variant === 'destructive' ? 'toast-destructive' : ''}`}
          dir={dir}
          data-testid="toast"
          onPointerEnter={() => setHeld(true)}
          onPointerLeave={() => setHeld(false)}
        >
          <div className="toast-title">{toast.title}</div>
          {toast.description && <div className="toast-description">{toast.description}</div>}
          {toast.action && (
            <button
              type="button"
              className="toast-action"
              onClick={() => {
                toast.action?.onClick();
                setToast(undefined);
              }}
            >
              {toast.action.label}
            </button>
          )}
          <button type="button" className="toast-close" aria-label={t('common.close')} onClick={() => setToast(undefined)}>
            ×
          </button>
        </div>
      )}
    </Ctx.Provider>
  );
}

export const useToast = () => useContext(Ctx);
