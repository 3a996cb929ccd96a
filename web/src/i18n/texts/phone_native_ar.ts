// Arabic texts of what the phone's own side does: the fingerprint unlock and the camera reader.
import type { PhoneNativeKey } from './keys';

export const phoneNativeAr: Record<PhoneNativeKey, string> = {
  "phone.finger.button": "البصمة",
  "phone.finger.title": "فتح KR",
  "phone.finger.cancel": "استخدام الرمز",
  "phone.finger.changed": "تغير رمزك منذ ذلك الحين. أدخله، ثم أعد تفعيل البصمة في الإعدادات.",
  "phone.finger.lockout": "محاولات كثيرة بالإصبع. استخدم رمزك.",
  "phone.finger.notEnrolled": "لا توجد بصمة مسجلة على هذا الهاتف. أضف واحدة في إعدادات الهاتف.",
  "phone.finger.invalidated": "تغيرت بصمات الهاتف. أدخل رمزك، ثم أعد تفعيل البصمة.",
  "phone.finger.wrongCode": "هذا ليس رمزك.",
  "phone.finger.unavailable": "تعذر استخدام البصمة. استخدم رمزك.",
  "phone.camera.hint": "ضع الرمز الشريطي داخل الإطار",
  "phone.camera.torch": "المصباح",
  "phone.camera.cancel": "إلغاء",
  "phone.camera.finish": "إنهاء",
  "phone.camera.deniedTitle": "الكاميرا غير مسموح بها",
  "phone.camera.denied": "يقرأ KR الرموز الشريطية بالكاميرا. اسمح بها للمسح.",
  "phone.camera.allow": "السماح",
  "phone.camera.deniedAgain": "لم يعد الهاتف يعرض السماح بالكاميرا. افتح إعدادات KR، ثم الأذونات › الكاميرا.",
  "phone.camera.openSettings": "فتح الإعدادات",
  "phone.camera.none": "لا توجد كاميرا متاحة. أدخل الرمز.",
};
