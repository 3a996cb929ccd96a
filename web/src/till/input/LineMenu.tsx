// The line menu (right click, context-menu key or Shift+F10): the line's
// facts, then what can be done with it.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useModalFocus } from '../../components/use_modal_focus';
import { registerDialogClose } from '../../components/dialog_dismiss';
import { useT } from '../../i18n/LanguageProvider';
import { unitLabel } from '../../i18n/formats';
import type { CartLine, TillProduct } from '../pricing/types';
import { lineMenuEntries, type LineMenuEntry, type LineMenuFlags } from './line_menu';
import { scaleKeyOf } from './scale_keypad';
import './till_input.css';

const LABELS: Record<LineMenuEntry, string> = {
  quantity: 'tillInput.menuQuantity',
  discount: 'tillInput.menuDiscount',
  gift: 'tillInput.menuGift',
  openLoose: 'tillInput.menuOpenLoose',
  printPrice: 'tillInput.menuPrintPrice',
  addBarcode: 'tillInput.menuAddBarcode',
  copyBarcode: 'tillInput.menuCopyBarcode',
  remove: 'tillInput.menuRemove',
};

/** The least room left between the menu and the window's edges. */
const MENU_MARGIN = 8;

export interface LineMenuProps {
  line: CartLine;
  product: TillProduct | undefined;
  flags: LineMenuFlags;
  /** Where to open (page coordinates); centred when absent. */
  at?: { x: number; y: number };
  onChoose: (entry: LineMenuEntry) => void;
  onClose: () => void;
}

export default function LineMenu({ line, product, flags, at, onChoose, onClose }: LineMenuProps) {
  const { t, formats, dir, language } = useT();
  const focusBox = useRef<HTMLDivElement>(null);
  useModalFocus(focusBox);
  useEffect(() => (focusBox.current ? registerDialogClose(focusBox.current, onClose) : undefined), [onClose]);
  const first = useRef<HTMLButtonElement>(null);
  useEffect(() => first.current?.focus(), []);
  // Opened at the click, but kept whole on the screen: a line low in the
  // cart, or near the window's edge, would otherwise push the last entries
  // out of reach.
  const [place, setPlace] = useState(at);
  useLayoutEffect(() => {
    const box = focusBox.current;
    if (!at || !box) return;
    const { width, height } = box.getBoundingClientRect();
    const x = Math.max(MENU_MARGIN, Math.min(at.x, window.innerWidth - width - MENU_MARGIN));
    const y = Math.max(MENU_MARGIN, Math.min(at.y, window.innerHeight - height - MENU_MARGIN));
    setPlace({ x, y });
  }, [at]);
  const entries = lineMenuEntries(line, product, flags);
  const plu = product ? scaleKeyOf(product) : null;
  const stock = product && product.productType !== 'service' ? `${formats.quantity(product.stock)} ${unitLabel(product.unit ?? '', language)}`.trim() : null;

  return (
    <div className="overlay" style={{ background: 'transparent' }} onClick={onClose} onContextMenu={(e) => e.preventDefault()}>
      <div
        role="dialog"
        ref={focusBox}
        aria-modal="true"
        className="dialog"
        dir={dir}
        style={
          place
            ? { position: 'fixed', left: place.x, top: place.y, minWidth: 240, maxHeight: `calc(100vh - ${2 * MENU_MARGIN}px)`, overflowY: 'auto' }
            : { minWidth: 240 }
        }
        onClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => {
          if (e.key === 'Escape') onClose();
          e.stopPropagation();
        }}
      >
        <div className="ti-row-sub">{line.barcode || t('tillInput.noBarcode')}</div>
        {stock && <div className="ti-row-sub">{t('tillInput.stockFact', { stock })}</div>}
        {plu !== null && <div className="ti-row-sub">{t('tillInput.scaleKeyFact', { plu })}</div>}
        <div role="menu" style={{ display: 'flex', flexDirection: 'column', gap: 4, marginTop: 8 }}>
          {entries.map((entry, i) => (
            <button key={entry} ref={i === 0 ? first : undefined} type="button" role="menuitem" onClick={() => onChoose(entry)}>
              {t(LABELS[entry])}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
