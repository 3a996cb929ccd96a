// Carrying out a family drop: the rule first, then the parent change and the
// whole new order, with the toasts of each outcome.
import type { Toast } from '../shell/Toasts';
import { errorText, reorderFamilies, setFamilyParent } from './catalogue_writes';
import { planFamilyDrop, type DropPosition, type ProductFamily } from './family_rules';

export async function applyFamilyDrop(
  order: readonly ProductFamily[],
  sourceId: string,
  targetId: string,
  position: DropPosition,
  t: (key: string, values?: Record<string, unknown>) => string,
  toast: (t: Toast) => void,
): Promise<boolean> {
  const plan = planFamilyDrop(order, sourceId, targetId, position);
  if (!plan.ok) {
    toast({ title: t('families.moveFailed'), description: t(plan.key), variant: 'destructive' });
    return false;
  }
  const source = order.find((f) => f.id === sourceId)!;
  const target = order.find((f) => f.id === targetId)!;
  try {
    if (plan.parentChange) await setFamilyParent(plan.parentChange.familyId, plan.parentChange.parentId);
    await reorderFamilies(plan.order);
  } catch (e) {
    toast({ title: t('families.moveFailed'), description: errorText(e), variant: 'destructive' });
    return false;
  }
  if (position === 'inside') toast({ title: t('families.subCreated'), description: t('families.subCreatedText', { name: source.name, target: target.name }) });
  else toast({ title: t('families.moved'), description: t('families.movedText') });
  return true;
}
