// Every other French text of the program, as one table.
import { gather } from './gather';

export default gather(
  import.meta.glob<Record<string, unknown>>(['../texts/*_fr.ts', '!../texts/shell_fr.ts', '!../texts/refusals_fr.ts'], { eager: true }),
);
