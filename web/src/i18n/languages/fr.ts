// Every French text of the program, as one table.
import { gather } from './gather';

export default gather(import.meta.glob<Record<string, unknown>>('../texts/*_fr.ts', { eager: true }));
