// The frame of a modal dialog with a title: the dimmed overlay, the dialog
// named by its title for assistive tools and tests, the page's direction, and
// Escape closing it (without reaching the screen behind). `onPage` draws it on
// the page's body, for a dialog opened from inside a transformed frame (the
// dock slides with a transform, which would otherwise become the dialog's
// frame); `closeOnOutside` lets a click on the overlay close it.
import { useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useModalFocus } from './use_modal_focus';
import { DialogX, useDialogClose } from './DialogClose';
import { useT } from '../i18n/LanguageProvider';

export function ModalDialog({
  title,
  className,
  onClose,
  children,
  onPage = false,
  closeOnOutside = false,
  testId,
  tour,
}: {
  title: string;
  className: string;
  onClose: () => void;
  children: ReactNode;
  onPage?: boolean;
  closeOnOutside?: boolean;
  testId?: string;
  /** The guided tutorial's marker of this dialog. */
  tour?: string;
}) {
  const { dir } = useT();
  const box = useRef<HTMLDivElement>(null);
  useModalFocus(box);
  const showX = useDialogClose(box, onClose);
  const frame = (
    <div className="overlay" onMouseDown={closeOnOutside ? (e) => e.target === e.currentTarget && onClose() : undefined}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className={`dialog ${className}`}
        dir={dir}
        data-testid={testId}
        data-tour={tour}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.stopPropagation();
            onClose();
          }
        }}
      >
        <div className="dialog-title">
          <h2>{title}</h2>
          {showX && <DialogX onClose={onClose} />}
        </div>
        {children}
      </div>
    </div>
  );
  return onPage ? createPortal(frame, document.body) : frame;
}
