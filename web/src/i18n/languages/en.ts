// Every English text of the program, as one table.
import { gather } from './gather';

export default gather(import.meta.glob<Record<string, unknown>>('../texts/*_en.ts', { eager: true }));
