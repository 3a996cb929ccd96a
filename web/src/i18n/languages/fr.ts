// The French texts a window needs from its first screen (the shell, the
// sign-in screens and the refusals); the rest of French comes as one more
// file, loaded at once in the background (see ../translate.ts).
import { gather } from './gather';

export default gather(import.meta.glob<Record<string, unknown>>(['../texts/shell_fr.ts', '../texts/refusals_fr.ts'], { eager: true }));
