import type { contactsFr } from './contacts_fr';
import type { repairsFr } from './repairs_fr';
import type { storeFr } from './store_fr';
import type { teamFr } from './team_fr';
import type { treasuryFr } from './treasury_fr';
import type { journalFr } from './journal_fr';
import type { productFormFr } from './product_form_fr';
import type { productsFr } from './products_fr';
import type { purchasesFr } from './purchases_fr';
import type { receiptsFr } from './receipts_fr';
import type { refusalsFr } from './refusals_fr';
import type { scalesFr } from './scales_fr';
import type { shellFr } from './shell_fr';
import type { stockFr } from './stock_fr';
import type { tillFr } from './till_fr';
import type { tillInputFr } from './till_input_fr';

// The French tables define the key set; the other languages must give a text
// for exactly the same keys (the compiler checks it).
export type RefusalKey = keyof typeof refusalsFr;
export type ShellKey = keyof typeof shellFr;
export type ReceiptsKey = keyof typeof receiptsFr;
export type TillKey = keyof typeof tillFr;
export type TillInputKey = keyof typeof tillInputFr;
export type ProductsKey = keyof typeof productsFr;
export type ProductFormKey = keyof typeof productFormFr;
export type StockKey = keyof typeof stockFr;
export type PurchasesKey = keyof typeof purchasesFr;
export type ContactsKey = keyof typeof contactsFr;
export type JournalKey = keyof typeof journalFr;
export type TreasuryKey = keyof typeof treasuryFr;
export type RepairsKey = keyof typeof repairsFr;
export type TeamKey = keyof typeof teamFr;
export type StoreKey = keyof typeof storeFr;
export type ScalesKey = keyof typeof scalesFr;
export type TextKey = JournalKey | TreasuryKey | RepairsKey | TeamKey | StoreKey | RefusalKey | ShellKey | ReceiptsKey | TillKey | TillInputKey | ProductsKey | ProductFormKey | StockKey | PurchasesKey | ContactsKey | ScalesKey;
