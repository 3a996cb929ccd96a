// Arabic texts shared by the phone's screens.
import type { PhoneKitKey } from './keys';

export const phoneKitAr: Record<PhoneKitKey, string> = {
  "ps.back": "رجوع",
  "ps.cancel": "إلغاء",
  "ps.save": "حفظ",
  "ps.onPc": "على هاتف مرتبط بحاسوب، تتم هذه العملية على الحاسوب.",
  "ps.period": "الفترة",
  "ps.period.today": "اليوم",
  "ps.period.week": "7 أيام",
  "ps.period.month": "30 يومًا",
  "ps.period.year": "12 شهرًا",
  "ps.today": "اليوم",
  "ps.yesterday": "أمس",
  "ps.scan.hint": "ضع الرمز الشريطي داخل الإطار",
  "ps.scan.code": "الرمز الشريطي",
  "ps.scan.ok": "تأكيد",
  "ps.stale.text": "أغلقه لبدء يوم اليوم. تبقى المبيعات المنجزة مسجّلة.",
  "ps.stale.close": "إغلاق يوم {date}",
  "ps.stale.blocked": "لا يمكن إغلاق هذا اليوم هنا ({reasons}). أغلقه من الحاسوب.",
};
