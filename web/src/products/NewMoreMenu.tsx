// "Autres types de produit": the other articles a shop can create besides a
// plain stocked one: a composite prepared in advance, a bundle put together
// at the till, a service, and the defaults every new article starts from.
import { useCallback, useRef, useState } from 'react';
import { useT } from '../i18n/LanguageProvider';
import { useDismiss } from './use_dismiss';

export type NewKind = 'composite' | 'bundle' | 'service' | 'defaults';

const ITEMS: { kind: NewKind; label: string; hint?: string; tour?: string }[] = [
  { kind: 'composite', label: 'products.newComposite', hint: 'products.newCompositeHint', tour: 'product.new-composite' },
  { kind: 'bundle', label: 'products.newBundle', hint: 'products.newBundleHint', tour: 'product.new-bundle' },
  { kind: 'service', label: 'products.newService', hint: 'products.newServiceHint' },
  { kind: 'defaults', label: 'products.defaults.menu' },
];

export function NewMoreMenu({ onPick }: { onPick: (kind: NewKind) => void }) {
  const { t } = useT();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useDismiss(open, useCallback(() => setOpen(false), []), box);
  return (
    <div className="columns-menu" ref={box}>
      <button type="button" aria-haspopup="menu" aria-expanded={open} data-tour="product.new-more" onClick={() => setOpen((o) => !o)}>
        {t('products.newMenu')} ▾
      </button>
      {open && (
        <div className="popover new-more-menu" role="menu" aria-label={t('products.newMenu')}>
          {ITEMS.map((item) => (
            <button
              key={item.kind}
              type="button"
              role="menuitem"
              className="quiet"
              data-tour={item.tour}
              onClick={() => {
                setOpen(false);
                onPick(item.kind);
              }}
            >
              <strong>{t(item.label)}</strong>
              {item.hint && <span className="muted small">{t(item.hint)}</span>}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
