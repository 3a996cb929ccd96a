// "Gérer les familles": create, rename, colour, nest, order and merge families.
import { familyLabel } from './family_rules';
import { useCallback, useEffect, useState } from 'react';
import { useT } from '../i18n/LanguageProvider';
import { useQuestions } from '../shell/QuestionDialog';
import { useToast } from '../shell/Toasts';
import { errorText, mergeFamilies, saveFamily, setFamilyParent } from './catalogue_writes';
import { applyFamilyDrop } from './family_actions';
import { useFamilyDrag } from './use_family_drag';
import { DEFAULT_FAMILY_COLOR, isLiveFamily, parentChoices, sibling, type ProductFamily } from './family_rules';

interface Props {
  order: readonly ProductFamily[];
  onClose(): void;
  reload(): Promise<void>;
}

export function FamilyDialog({ order, onClose, reload }: Props) {
  const reloadAfterDrop = useCallback(() => void reload(), [reload]);
  const { t, dir } = useT();
  const toast = useToast();
  const ask = useQuestions();
  const live = order.filter(isLiveFamily);
  const [selectedId, setSelectedId] = useState<string | null>(live[0]?.id ?? null);
  const [newName, setNewName] = useState('');
  const stored = live.find((f) => f.id === selectedId) ?? null;
  // A change shows at once; the stored family replaces it once saved (or failed).
  const [edits, setEdits] = useState<Partial<ProductFamily>>({});
  useEffect(() => setEdits({}), [stored]);
  const selected = stored ? { ...stored, ...edits } : null;
  const [name, setName] = useState(selected?.name ?? '');
  const [mergeTarget, setMergeTarget] = useState('');
  useEffect(() => setName(stored?.name ?? ''), [stored?.id, stored?.name]);

  const save = async (f: ProductFamily) => {
    setEdits((cur) => ({ ...cur, ...f }));
    try {
      await saveFamily(f);
    } catch (e) {
      setEdits({});
      toast({ title: t('families.saveFailed'), description: errorText(e), variant: 'destructive' });
    }
    await reload();
  };

  const add = async () => {
    const n = newName.trim();
    if (n === '') return;
    try {
      const saved = await saveFamily({
        id: '',
        name: n,
        color: DEFAULT_FAMILY_COLOR,
        rank: order.length,
        visible: true,
        favourite: false,
        parentId: null,
        archivedAt: null,
        mergedIntoId: null,
      });
      setNewName('');
      await reload();
      setSelectedId(saved.id);
    } catch (e) {
      toast({ title: t('families.saveFailed'), description: errorText(e), variant: 'destructive' });
    }
  };

  const changeParent = async (f: ProductFamily, parentId: string | null) => {
    try {
      await setFamilyParent(f.id, parentId);
      await reload();
      toast({ title: parentId ? t('families.subCreated') : t('families.main') });
    } catch (e) {
      toast({ title: t('families.placeFailed'), description: errorText(e), variant: 'destructive' });
    }
  };

  const step = async (f: ProductFamily, s: -1 | 1) => {
    const other = sibling(order, f.id, s);
    if (!other) return;
    await applyFamilyDrop(order, f.id, other.id, s < 0 ? 'before' : 'after', t, toast);
    await reload();
  };

  const merge = async (f: ProductFamily) => {
    const target = live.find((x) => x.id === mergeTarget);
    if (!target) return;
    if (!(await ask.confirm({ title: t('families.mergeConfirm', { name: f.name }), confirmLabel: t('families.merge'), destructive: true }))) return;
    try {
      await mergeFamilies(f.id, target.id);
      setMergeTarget('');
      await reload();
      setSelectedId(target.id);
    } catch (e) {
      toast({ title: t('families.placeFailed'), description: errorText(e), variant: 'destructive' });
    }
  };

  const hasChildren = (id: string) => live.some((f) => f.parentId === id);
  const familyDrag = useFamilyDrag(order, reloadAfterDrop);

  return (
    <div className="overlay">
      <div className="dialog family-dialog" role="dialog" aria-modal="true" aria-label={t('families.manage')} dir={dir}>
        <h3>{t('families.manage')}</h3>
        <p className="muted small">{t('families.manageIntro')}</p>
        <div className="family-add">
          <input
            aria-label={t('families.newName')}
            placeholder={t('families.newName')}
            value={newName}
            onChange={(e) => setNewName(e.target.value)}
            onKeyDown={(e) => e.key === 'Enter' && void add()}
          />
          <button type="button" onClick={() => void add()} disabled={newName.trim() === ''}>
            {t('families.add')}
          </button>
        </div>
        <div className="family-dialog-body">
          <ul className="family-dialog-list">
            {live.map((f) => (
              <li key={f.id}>
                <button
                  type="button"
                  data-family-drop={f.id}
                  className={`family-row${f.parentId ? ' sub' : ''}${f.id === selectedId ? ' selected' : ''}${familyDrag.rowClass(f.id)}`}
                  onPointerDown={(e) => familyDrag.start(f.id, e)}
                  onClick={() => !familyDrag.wasDragging() && setSelectedId(f.id)}
                >
                  <span className="family-swatch" style={{ background: f.color ?? DEFAULT_FAMILY_COLOR }} />
                  {familyLabel(f.name, t)}
                </button>
              </li>
            ))}
          </ul>
          {selected && (
            <div className="family-editor">
              <label className="field">
                {t('families.name')}
                <input
                  value={name}
                  onChange={(e) => setName(e.target.value)}
                  onBlur={() => {
                    const n = name.trim();
                    if (n !== '' && n !== selected.name) void save({ ...selected, name: n });
                  }}
                />
              </label>
              <label className="field">
                {t('families.parent')}
                <select
                  value={selected.parentId ?? ''}
                  disabled={hasChildren(selected.id)}
                  onChange={(e) => void changeParent(selected, e.target.value === '' ? null : e.target.value)}
                >
                  <option value="">{t('families.main')}</option>
                  {parentChoices(order, selected.id).map((p) => (
                    <option key={p.id} value={p.id}>
                      {t('families.under', { name: p.name })}
                    </option>
                  ))}
                </select>
              </label>
              {hasChildren(selected.id) && <div className="muted small">{t('families.keepsMain')}</div>}
              <label className="field">
                {t('families.color')}
                <input type="color" value={selected.color ?? DEFAULT_FAMILY_COLOR} onChange={(e) => void save({ ...selected, color: e.target.value })} />
              </label>
              <label className="switch">
                <input type="checkbox" checked={selected.favourite} onChange={(e) => void save({ ...selected, favourite: e.target.checked })} />
                {t('families.favourite')}
              </label>
              <label className="switch">
                <input type="checkbox" checked={selected.visible} onChange={(e) => void save({ ...selected, visible: e.target.checked })} />
                {t('families.visible')}
              </label>
              <div className="row-buttons">
                <button type="button" disabled={!sibling(order, selected.id, -1)} onClick={() => void step(selected, -1)}>
                  {t('families.up')}
                </button>
                <button type="button" disabled={!sibling(order, selected.id, 1)} onClick={() => void step(selected, 1)}>
                  {t('families.down')}
                </button>
              </div>
              <label className="field">
                {t('families.mergeInto')}
                <select value={mergeTarget} onChange={(e) => setMergeTarget(e.target.value)}>
                  <option value="" />
                  {live
                    .filter((f) => f.id !== selected.id)
                    .map((f) => (
                      <option key={f.id} value={f.id}>
                        {familyLabel(f.name, t)}
                      </option>
                    ))}
                </select>
              </label>
              <button type="button" disabled={!mergeTarget} onClick={() => void merge(selected)}>
                {t('families.merge')}
              </button>
            </div>
          )}
        </div>
        {familyDrag.live ? (
          <div className="family-live" role="status">
            {familyDrag.live}
          </div>
        ) : (
          <p className="muted small">{t('families.guide')}</p>
        )}
        <p className="muted small">{t('families.keyboardHint')}</p>
        <div className="dialog-buttons">
          <button type="button" onClick={onClose} data-dialog-close="">
            {t('common.close')}
          </button>
        </div>
      </div>
    </div>
  );
}
