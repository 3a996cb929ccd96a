// Arabic texts of the phone's settings, accounts, legal identity, printer and import screens.
import type { PhoneSettingsKey } from './keys';

export const phoneSettingsAr: Record<PhoneSettingsKey, string> = {
  "pset.printer.none": "لا توجد طابعة",
  "pset.print.permission": "KR غير مسموح له باستخدام البلوتوث. اسمح بـ«الأجهزة القريبة» في إعدادات التطبيق.",
  "pset.print.bluetooth-off": "البلوتوث مطفأ. شغّله ثم أعد المحاولة.",
  "pset.print.no-bluetooth": "هذا الهاتف لا يملك بلوتوث.",
  "pset.print.unreachable": "الطابعة لا تستجيب. تحقق أنها مشغّلة وفي المتناول.",
  "pset.print.write": "انقطعت الطباعة. انظر إلى التذكرة قبل إعادة الطباعة.",
  "pset.print.unavailable": "الطباعة غير ممكنة على هذا الجهاز.",
};
