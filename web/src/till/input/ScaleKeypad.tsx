// The scale keypad (Space): pick a weighed article by click, by typing its
// key number and Enter, or with the arrow keys; Space or Escape closes it.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useModalFocus } from '../../components/use_modal_focus';
import { useT } from '../../i18n/LanguageProvider';
import { catalogueArrived } from '../../products/use_catalogue';
import type { TillProduct } from '../pricing/types';
import type { KeypadLayout } from './scale_keypad';
import './till_input.css';
import { DialogX } from '../../components/DialogClose';

export interface ScaleKeypadProps {
  cells: readonly (TillProduct | null)[];
  layout: KeypadLayout;
  onPick: (product: TillProduct) => void;
  onClose: () => void;
}

export default function ScaleKeypad({ cells, layout, onPick, onClose }: ScaleKeypadProps) {
  const { t, formats, dir } = useT();
  const [typed, setTyped] = useState('');
  const [at, setAt] = useState(() => Math.max(0, cells.findIndex((c) => c !== null)));
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => box.current?.focus(), []);
  useModalFocus(box);
  // Enter on a key whose article has not come yet (the catalogue is still on
  // its way): the key is picked once the catalogue is there.
  const [held, setHeld] = useState<number | null>(null);
  useEffect(() => {
    if (held === null || !catalogueArrived()) return;
    setHeld(null);
    const chosen = cells[held];
    if (chosen) onPick(chosen);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [held, cells]);

  const onKey = (e: KeyboardEvent) => {
    const move = (delta: number) => {
      e.preventDefault();
      if (cells.length > 0) setAt((i) => (i + delta + cells.length) % cells.length);
    };
    if (/^\d$/.test(e.key)) {
      e.preventDefault();
      setTyped((s) => (s.length >= 3 ? s : s + e.key));
    } else if (e.key === 'Backspace') {
      e.preventDefault();
      setTyped((s) => s.slice(0, -1));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      const index = typed !== '' ? Number(typed) - 1 : at;
      const chosen = cells[index];
      setTyped('');
      if (chosen) onPick(chosen);
      else if (!catalogueArrived()) setHeld(index);
    } else if (e.key === ' ' || e.key === 'Escape') {
      e.preventDefault();
      onClose();
    } else if (e.key === 'ArrowRight') move(dir === 'rtl' ? -1 : 1);
    else if (e.key === 'ArrowLeft') move(dir === 'rtl' ? 1 : -1);
    else if (e.key === 'ArrowDown') move(layout.cols);
    else if (e.key === 'ArrowUp') move(-layout.cols);
    e.stopPropagation();
  };

  return (
    <div className="overlay" onClick={onClose}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        className="dialog"
        style={{ maxWidth: '95vw' }}
        tabIndex={-1}
        dir={dir}
        onKeyDown={onKey}
        onClick={(e) => e.stopPropagation()}
        data-testid="scale-keypad"
      >
        <div className="ti-lookup-bar">
          <strong>{t('tillInput.scaleKeypad')}</strong>
          {typed !== '' && <span className="ti-row-sub">{typed}</span>}
          {held !== null && (
            <span className="ti-row-sub" role="status">
              {t('tillInput.keypadHeld', { number: held + 1 })}
            </span>
          )}
          <span style={{ flex: 1 }} />
          <DialogX onClose={onClose} />
        </div>
        <div className="ti-keys" style={{ gridTemplateColumns: `repeat(${layout.cols}, minmax(56px, 1fr))` }}>
          {cells.map((p, i) => (
            <button
              key={i}
              type="button"
              className={`ti-key ${p ? '' : 'ti-key-empty'}`}
              disabled={!p}
              aria-pressed={i === at}
              style={i === at ? { outline: '2px solid #16a34a' } : undefined}
              onClick={() => p && onPick(p)}
            >
              <small>{i + 1}</small>
              <span>{p ? (p.shortLabel || p.name) : ''}</span>
              {p && <small>{formats.amount(p.price)}</small>}
            </button>
          ))}
        </div>
        {cells.length === 0 && <div className="ti-empty">{t('tillInput.noScaleKeys')}</div>}
      </div>
    </div>
  );
}
