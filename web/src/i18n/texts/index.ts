// The texts come in one table per language, gathered from the files named
// "<area>_<language>.ts" (each exports one table). French is in the start
// bundle (it is the default and the fallback of every other language); the
// other languages load on demand, each as one file (see ../translate.ts).
export type { TextKey } from './keys';
export type Language = 'fr' | 'en' | 'ar';
export type TextTable = Readonly<Record<string, string>>;
