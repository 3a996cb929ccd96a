// "Marques et rayons": rename, create and merge the brands and aisles.
import { useCallback, useEffect, useState } from 'react';
import { useT } from '../i18n/LanguageProvider';
import { useToast } from '../shell/Toasts';
import { errorText, mergeReferences, saveReference, type ReferenceKind } from './catalogue_writes';
import { loadReferences, type CatalogReference } from './use_catalogue';

export function ReferencesDialog({ onClose }: { onClose(): void }) {
  const { t, dir } = useT();
  const toast = useToast();
  const [kind, setKind] = useState<ReferenceKind>('brand');
  const [refs, setRefs] = useState<CatalogReference[]>([]);
  const [editing, setEditing] = useState<CatalogReference | null>(null);
  const [name, setName] = useState('');
  const [source, setSource] = useState('');
  const [target, setTarget] = useState('');
  const brand = kind === 'brand';

  const load = useCallback(async () => {
    try {
      setRefs(await loadReferences(kind));
    } catch (e) {
      toast({ title: t('products.error'), description: errorText(e), variant: 'destructive' });
    }
  }, [kind, t, toast]);
  useEffect(() => {
    setEditing(null);
    setName('');
    setSource('');
    setTarget('');
    void load();
  }, [load]);

  const save = async () => {
    const n = name.trim();
    if (n === '') return;
    try {
      await saveReference(kind, editing?.id ?? null, n);
      toast({ title: t(brand ? 'refs.brandSaved' : 'refs.aisleSaved') });
      setEditing(null);
      setName('');
      await load();
    } catch (e) {
      toast({ title: t('refs.saveFailed'), description: errorText(e), variant: 'destructive' });
    }
  };

  const merge = async () => {
    if (!source || !target || source === target) return;
    try {
      const count = await mergeReferences(kind, source, target);
      toast({ title: t(count === 1 ? 'refs.merged.one' : 'refs.merged.many', { count }) });
      setSource('');
      setTarget('');
      await load();
    } catch (e) {
      toast({ title: t('refs.mergeFailed'), description: errorText(e), variant: 'destructive' });
    }
  };

  return (
    <div className="overlay">
      <div className="dialog refs-dialog" role="dialog" aria-modal="true" aria-label={t('refs.title')} dir={dir}>
        <h3>{t('refs.title')}</h3>
        <div className="tabs" role="tablist">
          {(['brand', 'aisle'] as const).map((k) => (
            <button key={k} type="button" role="tab" aria-selected={kind === k} onClick={() => setKind(k)}>
              {t(k === 'brand' ? 'refs.brands' : 'refs.aisles')}
            </button>
          ))}
        </div>
        {refs.length === 0 ? (
          <p className="muted">{t(brand ? 'refs.noBrands' : 'refs.noAisles')}</p>
        ) : (
          <ul className="refs-list">
            {refs.map((r) => (
              <li key={r.id}>
                <button
                  type="button"
                  className={`family-row${editing?.id === r.id ? ' selected' : ''}`}
                  onClick={() => {
                    setEditing(r);
                    setName(r.name);
                  }}
                >
                  {r.name} <span className="muted">{r.productCount}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
        <label className="field">
          {editing ? t(brand ? 'refs.renameBrand' : 'refs.renameAisle') : t(brand ? 'refs.newBrand' : 'refs.newAisle')}
          <input value={name} onChange={(e) => setName(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && void save()} />
        </label>
        <div className="row-buttons">
          <button type="button" className="primary" disabled={name.trim() === ''} onClick={() => void save()}>
            {t('common.save')}
          </button>
          {editing && (
            <button
              type="button"
              onClick={() => {
                setEditing(null);
                setName('');
              }}
            >
              {t('common.cancel')}
            </button>
          )}
        </div>
        <h4>{t('refs.mergeTitle')}</h4>
        <div className="row-buttons">
          <label className="field">
            {t('refs.source')}
            <select value={source} onChange={(e) => setSource(e.target.value)}>
              <option value="" />
              {refs.map((r) => (
                <option key={r.id} value={r.id}>
                  {r.name}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            {t('refs.target')}
            <select value={target} onChange={(e) => setTarget(e.target.value)}>
              <option value="" />
              {refs
                .filter((r) => r.id !== source)
                .map((r) => (
                  <option key={r.id} value={r.id}>
                    {r.name}
                  </option>
                ))}
            </select>
          </label>
          <button type="button" disabled={!source || !target || source === target} onClick={() => void merge()}>
            {t('refs.merge')}
          </button>
        </div>
        <p className="muted small">{t('refs.mergeHint')}</p>
        <div className="dialog-buttons">
          <button type="button" onClick={onClose} data-dialog-close="">
            {t('common.close')}
          </button>
        </div>
      </div>
    </div>
  );
}
