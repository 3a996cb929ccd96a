// The close of a dialog frame: registered for Escape and the tap outside,
// and shown as a "×" in the title row unless the dialog already shows its
// own "Fermer".
import { useEffect, useLayoutEffect, useState, type RefObject } from 'react';
import { useT } from '../i18n/LanguageProvider';
import { registerDialogClose } from './dialog_dismiss';

export function useDialogClose(box: RefObject<HTMLElement>, onClose: (() => void) | undefined): boolean {
  const { t } = useT();
  // Unknown until the dialog's own buttons are seen: the "×" is added then,
  // never drawn and taken away again (that would drop the focus it may hold).
  const [ownClose, setOwnClose] = useState<boolean | null>(null);
  useEffect(() => {
    const el = box.current;
    if (!el || !onClose) return;
    return registerDialogClose(el, onClose);
  }, [box, onClose]);
  // Checked after every render: a dialog's buttons change with its steps.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const label = t('common.close');
    const has = [...el.querySelectorAll('button:not([data-dialog-x])')].some(
      (b) => b.closest('[role="dialog"], [role="alertdialog"]') === el && b.textContent?.trim() === label,
    );
    if (has !== ownClose) setOwnClose(has);
  });
  return ownClose === false;
}

export function DialogX({ onClose, tour }: { onClose: () => void; tour?: string }) {
  const { t } = useT();
  return (
    <button type="button" className="dialog-x" data-dialog-x="" data-dialog-close="" data-tour={tour} aria-label={t('common.close')} title={t('common.close')} onClick={onClose}>
      ×
    </button>
  );
}
