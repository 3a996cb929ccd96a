// Arabic texts of the team screen.
import type { TeamKey } from './keys';

export const teamAr: Record<TeamKey, string> = {
  'team.staff': 'الموظفون',
  'team.staffEmpty': 'لا يوجد موظف حالياً',
  'team.accounts': 'دخول فقط، بدون ملف أجور',
  'team.addAccess': 'إضافة دخول',
  'team.role.manager': 'مسيّر',
  'team.role.cashier': 'أمين صندوق',
  'team.archivedBadge': 'مؤرشف',
  'team.archive': 'أرشفة',
  'team.restore': 'استعادة',
  'team.archived': 'تمت أرشفة الملف',
  'team.restored': 'تمت استعادة الملف',
  'team.created': 'تم إنشاء الملف',
  'team.saveFailed': 'رُفض الحفظ',
  'team.form.new': 'ملف جديد',
  'team.form.name': 'الاسم',
  'team.form.role': 'الدور',
  'team.form.key': 'رمز دخول فريد',
  'team.form.save': 'حفظ',
  'team.form.requiredTitle': 'حقول مطلوبة',
  'team.form.required': 'الاسم ورمز الدخول إلزاميان.',
  'team.form.shortKey': 'يجب أن يتكون رمز الدخول من 4 أحرف على الأقل.',
};
