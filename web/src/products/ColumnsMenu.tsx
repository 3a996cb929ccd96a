// The "Colonnes" menu of the article list: show, hide and order columns,
// with the personal layout, the shop's, or the defaults.
import { useState } from 'react';
import { useT } from '../i18n/LanguageProvider';
import { moveColumn, type LayoutEntry } from './list_columns';
import { COLUMN_BY_ID } from './product_columns';

export type LayoutSource = 'personal' | 'shop' | 'default';

interface Props {
  layout: LayoutEntry[];
  source: LayoutSource;
  canShare: boolean;
  locked: boolean;
  onChange(layout: LayoutEntry[]): void;
  onResetPersonal(): void;
  onResetShop(): void;
  onShare(): Promise<void>;
}

export function ColumnsMenu(props: Props) {
  const { t } = useT();
  const [open, setOpen] = useState(false);
  const [shareError, setShareError] = useState<string | null>(null);
  const [dragged, setDragged] = useState<string | null>(null);
  if (props.locked) return null;
  const shown = props.layout.filter((c) => c.visible).length;
  const label = (id: string) => (id === 'state' ? t('products.col.state') : t(COLUMN_BY_ID.get(id)!.labelKey));
  return (
    <div className="columns-menu">
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)}>
        {t('columns.button', { shown, total: props.layout.length })}
      </button>
      {open && (
        <div className="popover" role="dialog" aria-label={t('columns.button', { shown, total: props.layout.length })}>
          <div className="muted small">{t(`columns.source.${props.source}`)}</div>
          <div className="muted small">{t('columns.hint')}</div>
          <ul className="columns-list">
            {props.layout.map((c) => {
              const d = COLUMN_BY_ID.get(c.id)!;
              return (
                <li
                  key={c.id}
                  draggable
                  onDragStart={() => setDragged(c.id)}
                  onDragOver={(e) => e.preventDefault()}
                  onDrop={() => {
                    if (!dragged || dragged === c.id) return;
                    const from = props.layout.findIndex((e) => e.id === dragged);
                    const to = props.layout.findIndex((e) => e.id === c.id);
                    props.onChange(moveColumn(props.layout, dragged, to - from));
                    setDragged(null);
                  }}
                >
                  <span className="drag-handle" aria-hidden>
                    ⠿
                  </span>
                  <label>
                    <input
                      type="checkbox"
                      checked={c.visible}
                      disabled={!!d.required}
                      onChange={() => props.onChange(props.layout.map((e) => (e.id === c.id ? { ...e, visible: !e.visible } : e)))}
                    />
                    {label(c.id)}
                  </label>
                  <button type="button" className="quiet" aria-label={t('columns.up', { name: label(c.id) })} onClick={() => props.onChange(moveColumn(props.layout, c.id, -1))}>
                    ↑
                  </button>
                  <button type="button" className="quiet" aria-label={t('columns.down', { name: label(c.id) })} onClick={() => props.onChange(moveColumn(props.layout, c.id, 1))}>
                    ↓
                  </button>
                </li>
              );
            })}
          </ul>
          {props.source === 'personal' && (
            <button type="button" className="link" onClick={props.onResetPersonal}>
              {t('columns.resetPersonal')}
            </button>
          )}
          {props.source === 'shop' && props.canShare && (
            <button type="button" className="link" onClick={props.onResetShop}>
              {t('columns.resetShop')}
            </button>
          )}
          {props.source === 'personal' && props.canShare && (
            <button
              type="button"
              className="link"
              onClick={() => {
                setShareError(null);
                props.onShare().catch((e) => setShareError(String(e instanceof Error ? e.message : e)));
              }}
            >
              {t('columns.share')}
            </button>
          )}
          {shareError && <div className="destructive small">{t('columns.shareFailed', { error: shareError })}</div>}
        </div>
      )}
    </div>
  );
}
