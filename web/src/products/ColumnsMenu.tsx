// The "Colonnes" menu of the article list and of the generic lists: show,
// hide and order columns, with the personal layout, the shop's, or the
// defaults.
import { useCallback, useRef, useState } from 'react';
import { useT } from '../i18n/LanguageProvider';
import { moveColumn, type DeclaredColumn } from './list_columns';
import type { ColumnLayout } from './use_column_layout';
import { useDismiss } from './use_dismiss';

interface Props {
  columns: ColumnLayout;
  declared: readonly DeclaredColumn[];
  /** Sharing with the shop is a manager's. */
  canShare: boolean;
}

export function ColumnsMenu({ columns, declared, canShare }: Props) {
  const { t } = useT();
  const props = {
    layout: columns.layout,
    source: columns.source,
    locked: columns.locked,
    canShare,
    onChange: columns.setLayout,
    onResetPersonal: columns.resetPersonal,
    onResetShop: () => void columns.resetShop().catch(() => {}),
    onShare: columns.share,
  };
  const byId = new Map(declared.map((c) => [c.id, c]));
  const [open, setOpen] = useState(false);
  const [shareError, setShareError] = useState<string | null>(null);
  const [dragged, setDragged] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);
  useDismiss(open, useCallback(() => setOpen(false), []), box);
  if (props.locked) return null;
  const shown = props.layout.filter((c) => c.visible).length;
  const label = (id: string) => t(byId.get(id)?.labelKey ?? id);
  return (
    <div className="columns-menu" ref={box}>
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)}>
        {t('columns.button', { shown, total: props.layout.length })}
      </button>
      {open && (
        <div className="popover" role="dialog" aria-label={t('columns.button', { shown, total: props.layout.length })}>
          <div className="muted small">{t(`columns.source.${props.source}`)}</div>
          <div className="muted small">{t('columns.hint')}</div>
          <ul className="columns-list">
            {props.layout.map((c) => {
              const d = byId.get(c.id);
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
                      disabled={!!d?.required}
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
