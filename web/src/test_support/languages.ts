// Tests read the texts of every language synchronously, as the window does
// once the languages it uses are loaded.
import { loadLanguage } from '../i18n/translate';

await Promise.all([loadLanguage('fr'), loadLanguage('en'), loadLanguage('ar')]);
