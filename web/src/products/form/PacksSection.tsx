// Packs: a case of pieces, or a whole piece of a fixed weight or volume,
// each with its own price and codes.
import { NumberField } from '../../components/NumberField';
import { adaptiveStep } from '../../components/number_field';
import type { PackVariant } from '../../data/catalog_types';
import { useT } from '../../i18n/LanguageProvider';
import type { PackCodeProblem } from './pack_codes';
import { marginPercent, packPriceFromUnit, packSaving, packUnitPrice, unitKind } from './product_rules';

export function PacksSection(props: {
  packs: PackVariant[];
  onChange(packs: PackVariant[]): void;
  unit: string;
  cost: number;
  vatRate: number;
  price: number;
  problems: PackCodeProblem[];
}) {
  const { packs, onChange, unit, cost, vatRate, price, problems } = props;
  const { t, formats } = useT();
  const piece = unitKind(unit) === 'piece';
  const update = (i: number, patch: Partial<PackVariant>) => onChange(packs.map((p, j) => (j === i ? { ...p, ...patch } : p)));
  const add = () => onChange([...packs, { name: '', size: piece ? 6 : 1, price: 0, barcodes: [] }]);

  return (
    <>
      <h3>
        {piece ? t('productForm.packsPiece') : t('productForm.packsWeight')}{' '}
        <span className="pf-note">{piece ? t('productForm.packsPieceHint') : t('productForm.packsWeightHint')}</span>
      </h3>
      {piece && <span className="pf-note">{t('productForm.packsPieceNote')}</span>}
      {packs.map((p, i) => {
        const row = piece ? t('productForm.packRowPiece', { n: i + 1 }) : t('productForm.packRowWeight', { n: i + 1 });
        const unitPrice = packUnitPrice(p);
        const margin = unitPrice !== null ? marginPercent(unitPrice, cost, vatRate) : null;
        const saving = packSaving(p, price);
        const id = `pf-pack-${i}`;
        return (
          <div key={i} className="pf-pack" role="group" aria-label={row} data-pack-index={i}>
            <div className="pf-row">
              <strong>{row}</strong>
              <button type="button" onClick={() => onChange(packs.filter((_, j) => j !== i))}>
                {t('productForm.remove')}
              </button>
            </div>
            <input
              aria-label={`${row} — ${piece ? t('productForm.packNamePiece') : t('productForm.packNameWeight')}`}
              placeholder={piece ? t('productForm.packNamePiece') : t('productForm.packNameWeight')}
              value={p.name}
              onChange={(e) => update(i, { name: e.target.value })}
            />
            <div className="pf-row">
              <div className="pf-field">
                <label htmlFor={`${id}-size`}>{piece ? t('productForm.packUnits') : unitKind(unit) === 'weight' ? t('productForm.packWeight') : t('productForm.packVolume')}</label>
                <NumberField id={`${id}-size`} value={p.size} min={0} step={piece ? 1 : 0.1} unit={piece ? undefined : unit} onValueChange={(v) => update(i, { size: v ?? 0 })} />
              </div>
              <div className="pf-field">
                <label htmlFor={`${id}-price`}>{t('productForm.packPrice')}</label>
                <NumberField id={`${id}-price`} value={p.price} min={0} step={adaptiveStep} onValueChange={(v) => update(i, { price: v ?? 0 })} />
              </div>
              <div className="pf-field">
                <label htmlFor={`${id}-unit-price`}>{piece ? t('productForm.packUnitPrice') : t('productForm.packPerUnit', { unit })}</label>
                <NumberField
                  id={`${id}-unit-price`}
                  value={unitPrice ?? ''}
                  min={0}
                  onValueChange={(v) => v !== undefined && update(i, { price: packPriceFromUnit(v, p.size) })}
                />
              </div>
            </div>
            {unitPrice !== null && (
              <span className="pf-note">
                {!piece && `${t('productForm.packPerUnit', { unit })} ${formats.amount(unitPrice)} · `}
                {margin !== null && t('productForm.packMargin', { pct: formats.percent(margin) })}
                {saving !== null &&
                  ` · ${t(piece ? 'productForm.packSavingPiece' : 'productForm.packSavingWeight', { pct: formats.percent(saving) })}`}
              </span>
            )}
            <input
              aria-label={`${row} — ${t('productForm.packCodes')}`}
              placeholder={t('productForm.packCodes')}
              value={(p.barcodes ?? []).join(', ')}
              onChange={(e) => update(i, { barcodes: e.target.value.split(/\s*[,;|]\s*|\s+/) })}
            />
            {problems
              .filter((x) => x.pack === i && x.problem)
              .map((x) => (
                <span key={x.code} className="pf-warn">
                  {x.code} : {x.problem}
                </span>
              ))}
          </div>
        );
      })}
      <button type="button" onClick={add}>
        {t('productForm.addPack')}
      </button>
    </>
  );
}
