// The frame of every till dialog. It is marked as a till overlay, so the
// till's keyboard and scanner input leave it alone while it is open.
import { useRef, type ReactNode } from 'react';
import { useModalFocus } from '../components/use_modal_focus';
import { DialogX, useDialogClose } from '../components/DialogClose';
import { useT } from '../i18n/LanguageProvider';

export function TillDialog({
  title,
  children,
  onClose,
  testId,
  wide,
  trapsKeys,
  tour,
  closeTour,
}: {
  title: string;
  children: ReactNode;
  /**
   * Escape closes the dialog. Without it the dialog cannot be dismissed: it
   * is an alert dialog, which leaves the shell's navigation keys working so
   * that a blocked till can still be left (to close a previous day, say).
   */
  onClose?: () => void;
  testId?: string;
  wide?: boolean;
  /** A dialog that cannot be dismissed but must still stop the shell's keys (the lock). */
  trapsKeys?: boolean;
  /** The guided tutorial's marker of this dialog. */
  tour?: string;
  /** The marker of its close button. */
  closeTour?: string;
}) {
  const { dir } = useT();
  const box = useRef<HTMLDivElement>(null);
  useModalFocus(box);
  const showX = useDialogClose(box, onClose);
  return (
    <div className="overlay" data-till-overlay="">
      <div
        ref={box}
        role={onClose || trapsKeys ? 'dialog' : 'alertdialog'}
        aria-modal="true"
        aria-label={title}
        className={`dialog till-dialog${wide ? ' till-dialog-wide' : ''}`}
        dir={dir}
        data-testid={testId}
        data-tour={tour}
        onKeyDown={(e) => {
          if (e.key === 'Escape' && onClose) {
            e.stopPropagation();
            onClose();
          }
        }}
      >
        <div className="dialog-title">
          <h2>{title}</h2>
          {onClose && showX && <DialogX onClose={onClose} tour={closeTour} />}
        </div>
        {children}
      </div>
    </div>
  );
}

/** Amounts of the till: two decimals and the shop's currency. */
export { useMoney } from '../shell/money';
