// How a service is priced at the till: a fixed price, an amount plus fees
// by bracket (top-ups), or labour plus parts (repairs).
import { NumberField } from '../../components/NumberField';
import { useT } from '../../i18n/LanguageProvider';
import { nextBracket, normalizeBrackets, type ServicePlan } from './product_settings';

export function ServicePlanEditor(props: { plan: ServicePlan; onChange(plan: ServicePlan): void }) {
  const { plan, onChange } = props;
  const { t } = useT();
  return (
    <div className="pf-field" role="radiogroup" aria-label={t('productForm.plan')}>
      <span>{t('productForm.plan')}</span>
      {(['fixed', 'topup', 'repair'] as const).map((k) => (
        <label key={k} title={t(`productForm.plan.${k}Hint`)}>
          <input
            type="radio"
            name="pf-plan"
            checked={plan.kind === k}
            onChange={() => onChange(k === 'topup' ? { kind: 'topup', brackets: normalizeBrackets([]) } : { kind: k })}
          />{' '}
          {t(`productForm.plan.${k}`)}
        </label>
      ))}
      <span className="pf-note">{t(`productForm.plan.${plan.kind}Hint`)}</span>
      {plan.kind === 'topup' && (
        <>
          <span className="pf-note">{t('productForm.topUpNoPrice')}</span>
          {plan.brackets.map((b, i) => (
            <div key={i} className="pf-row">
              <NumberField
                aria-label={`${t('productForm.bracketFrom')} ${i + 1}`}
                value={b.from}
                min={0}
                onValueChange={(v) => onChange({ kind: 'topup', brackets: plan.brackets.map((x, j) => (j === i ? { ...x, from: v ?? 0 } : x)) })}
              />
              <NumberField
                aria-label={`${t('productForm.bracketFee')} ${i + 1}`}
                value={b.fee}
                min={0}
                onValueChange={(v) => onChange({ kind: 'topup', brackets: plan.brackets.map((x, j) => (j === i ? { ...x, fee: v ?? 0 } : x)) })}
              />
              {plan.brackets.length > 1 && (
                <button type="button" onClick={() => onChange({ kind: 'topup', brackets: plan.brackets.filter((_, j) => j !== i) })}>
                  ×
                </button>
              )}
            </div>
          ))}
          <button type="button" onClick={() => onChange({ kind: 'topup', brackets: [...plan.brackets, nextBracket(plan.brackets)] })}>
            {t('productForm.addBracket')}
          </button>
        </>
      )}
    </div>
  );
}
