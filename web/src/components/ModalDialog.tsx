// The frame of a modal dialog with a title: the dimmed overlay, the dialog
// named by its title for assistive tools and tests, the page's direction, and
// Escape closing it (without reaching the screen behind).
import { useRef, type ReactNode } from 'react';
import { useModalFocus } from './use_modal_focus';
import { useT } from '../i18n/LanguageProvider';

export function ModalDialog({
  title,
  className,
  onClose,
  children,
}: {
  title: string;
  className: string;
  onClose: () => void;
  children: ReactNode;
}) {
  const { dir } = useT();
  const box = useRef<HTMLDivElement>(null);
  useModalFocus(box);
  return (
    <div className="overlay">
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className={`dialog ${className}`}
        dir={dir}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.stopPropagation();
            onClose();
          }
        }}
      >
        <h2>{title}</h2>
        {children}
      </div>
    </div>
  );
}
