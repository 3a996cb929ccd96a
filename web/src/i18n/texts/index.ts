import { contactsAr } from './contacts_ar';
import { contactsEn } from './contacts_en';
import { contactsFr } from './contacts_fr';
import { repairsAr } from './repairs_ar';
import { repairsEn } from './repairs_en';
import { repairsFr } from './repairs_fr';
import { storeAr } from './store_ar';
import { storeEn } from './store_en';
import { storeFr } from './store_fr';
import { teamAr } from './team_ar';
import { teamEn } from './team_en';
import { teamFr } from './team_fr';
import { treasuryAr } from './treasury_ar';
import { treasuryEn } from './treasury_en';
import { treasuryFr } from './treasury_fr';
import { journalAr } from './journal_ar';
import { journalEn } from './journal_en';
import { journalFr } from './journal_fr';
import { productFormAr } from './product_form_ar';
import { productFormEn } from './product_form_en';
import { productFormFr } from './product_form_fr';
import { productsAr } from './products_ar';
import { productsEn } from './products_en';
import { productsFr } from './products_fr';
import { purchasesAr } from './purchases_ar';
import { purchasesEn } from './purchases_en';
import { purchasesFr } from './purchases_fr';
import { receiptsAr } from './receipts_ar';
import { receiptsEn } from './receipts_en';
import { receiptsFr } from './receipts_fr';
import { refusalsAr } from './refusals_ar';
import { refusalsEn } from './refusals_en';
import { refusalsFr } from './refusals_fr';
import { scalesAr } from './scales_ar';
import { scalesEn } from './scales_en';
import { scalesFr } from './scales_fr';
import { shellAr } from './shell_ar';
import { shellEn } from './shell_en';
import { shellFr } from './shell_fr';
import { stockAr } from './stock_ar';
import { stockEn } from './stock_en';
import { stockFr } from './stock_fr';
import { tillAr } from './till_ar';
import { tillEn } from './till_en';
import { tillFr } from './till_fr';
import { tillInputAr } from './till_input_ar';
import { tillInputEn } from './till_input_en';
import { tillInputFr } from './till_input_fr';
import type { TextKey } from './keys';

export type { TextKey } from './keys';
export type Language = 'fr' | 'en' | 'ar';
export type TextTable = Readonly<Record<string, string>>;

/** The table of texts of each language; every table holds the same keys. */
export const TEXTS: Record<Language, Readonly<Record<TextKey, string>>> = {
  fr: {
    ...shellFr,
    ...refusalsFr,
    ...receiptsFr,
    ...tillFr,
    ...tillInputFr,
    ...productsFr,
    ...productFormFr,
    ...stockFr,
    ...purchasesFr,
    ...contactsFr,
    ...journalFr,
    ...treasuryFr,
    ...repairsFr,
    ...teamFr,
    ...storeFr,
    ...scalesFr,
  },
  en: {
    ...shellEn,
    ...refusalsEn,
    ...receiptsEn,
    ...tillEn,
    ...tillInputEn,
    ...productsEn,
    ...productFormEn,
    ...stockEn,
    ...purchasesEn,
    ...contactsEn,
    ...journalEn,
    ...treasuryEn,
    ...repairsEn,
    ...teamEn,
    ...storeEn,
    ...scalesEn,
  },
  ar: {
    ...shellAr,
    ...refusalsAr,
    ...receiptsAr,
    ...tillAr,
    ...tillInputAr,
    ...productsAr,
    ...productFormAr,
    ...stockAr,
    ...purchasesAr,
    ...contactsAr,
    ...journalAr,
    ...treasuryAr,
    ...repairsAr,
    ...teamAr,
    ...storeAr,
    ...scalesAr,
  },
};
