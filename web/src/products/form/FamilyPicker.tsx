// The family picker of the product form, with "Créer une famille": a typed
// name selects the family of the same name (any case or accents) or creates it.
import { useState } from 'react';
import { callCoreOnce } from '../../data/write_once';
import { failureMessage } from '../../data/refusal';
import { useT } from '../../i18n/LanguageProvider';
import { CreatePopover, Field } from './form_field';
import { NO_FAMILY_NAME } from '../family_rules';
import { baseKey, collapseSpaces } from './product_rules';

export interface FamilyOption {
  id: string;
  name: string;
}

export function FamilyPicker(props: {
  families: FamilyOption[];
  familyId: string | null;
  category: string;
  /** The store profile's categories, offered while the shop has no families. */
  legacyCategories: string[];
  onChoose(familyId: string | null, category: string): void;
  onCreated(family: FamilyOption): void;
  onOpenChange(open: boolean): void;
}) {
  const { families, familyId, category, legacyCategories, onChoose, onCreated, onOpenChange } = props;
  const { t } = useT();
  const [popover, setPopoverState] = useState<{ name: string; error?: string } | null>(null);
  const setPopover = (v: { name: string; error?: string } | null) => {
    setPopoverState(v);
    onOpenChange(v !== null);
  };

  // One "no family" choice: the core files an article saved without a family
  // under its "Sans famille" family, so that family stands for the empty choice.
  const noFamily = families.find((f) => f.name.trim() === NO_FAMILY_NAME);
  const others = noFamily ? families.filter((f) => f !== noFamily) : families;
  const familyValue = familyId ?? (category && category.trim() !== NO_FAMILY_NAME ? `legacy:${category}` : noFamily?.id ?? '');
  // A category that matches no family stays as it is.
  const legacyCategory =
    !familyId && category && category.trim() !== NO_FAMILY_NAME && !families.some((f) => f.name === category) ? category : null;

  const chooseFamily = (value: string) => {
    if (value === '' || value === noFamily?.id) return onChoose(noFamily?.id ?? null, noFamily?.name ?? '');
    if (value.startsWith('legacy:')) return onChoose(null, value.slice(7));
    const f = families.find((x) => x.id === value);
    if (f) onChoose(f.id, f.name);
  };

  const createFamily = async () => {
    if (!popover) return;
    const name = collapseSpaces(popover.name);
    if (!name) return;
    const same = families.find((f) => baseKey(f.name) === baseKey(name));
    if (same) {
      onChoose(same.id, same.name);
      setPopover(null);
      return;
    }
    try {
      // Sent again after a lost reply, the same family keeps its request id.
      const saved = await callCoreOnce<FamilyOption>('upsert_product_family', {
        family: { id: '', name, color: '#64748b', rank: families.length, visible: true, favourite: false, parentId: null },
      });
      onCreated({ id: saved.id, name: saved.name });
      onChoose(saved.id, saved.name);
      setPopover(null);
    } catch (e) {
      setPopover({ name: popover.name, error: failureMessage(e) });
    }
  };

  return (
    <Field
      id="pf-family"
      label={t('productForm.family')}
      note={
        <>
          <button type="button" className="link" onClick={() => setPopover({ name: '' })}>
            {t('productForm.createFamily')}
          </button>
          {popover && (
            <CreatePopover
              label={t('productForm.newFamily')}
              hint={t('productForm.newFamilyHint')}
              placeholder={t('productForm.newFamilyPlaceholder')}
              submitLabel={t('productForm.create')}
              value={popover}
              onType={(name) => setPopover({ name })}
              onSubmit={() => void createFamily()}
              onClose={() => setPopover(null)}
            />
          )}
        </>
      }
    >
      <select id="pf-family" value={familyValue} onChange={(e) => chooseFamily(e.target.value)}>
        <option value={noFamily?.id ?? ''}>{t('products.family.none')}</option>
        {others.map((f) => (
          <option key={f.id} value={f.id}>
            {f.name}
          </option>
        ))}
        {families.length === 0 &&
          legacyCategories.map((c) => (
            <option key={`legacy:${c}`} value={`legacy:${c}`}>
              {c}
            </option>
          ))}
        {legacyCategory && !legacyCategories.includes(legacyCategory) && <option value={`legacy:${legacyCategory}`}>{legacyCategory}</option>}
      </select>
    </Field>
  );
}
