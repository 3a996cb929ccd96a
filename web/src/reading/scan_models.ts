// The models of the document-reading service: the automatic mode's free
// models, those a manager may choose, and their short display names.
export const AUTO_MODEL = 'auto';
export const FREE_ROUTER = 'openrouter/free';
export const PREFERRED_FREE = ['nvidia/nemotron-3.5-super-vl:free', 'google/gemma-4-31b-it:free', 'dots-studio/dots-3-note-preview:free', 'google/gemma-4-26b-a4b-it:free'] as const;
export const OFFERED_MODELS = [AUTO_MODEL, 'anthropic/claude-haiku-5.5', 'google/gemini-3.8-flash', 'anthropic/claude-sonnet-5.5'] as const;
/** Models tried at most by one reading or key test in the automatic mode. */
export const AUTO_TRIES = 3;

export const isFreeModel = (id: string) => id.endsWith(':free') || id === FREE_ROUTER;

/** A short name for the "Lu par {model}." lines. */
export function modelDisplayName(id: string): string {
  if (id === FREE_ROUTER) return 'OpenRouter Free';
  const part = id.slice(id.lastIndexOf('/') + 1).replace(/:free$/, '');
  const rows: [RegExp, string][] = [
    [/nemotron.*vl/, 'Nemotron VL'],
    [/gemma-4/, 'Gemma 4'],
    [/claude-haiku/, 'Claude Haiku'],
    [/claude-sonnet/, 'Claude Sonnet'],
    [/claude-opus/, 'Claude Opus'],
    [/gemini.*flash/, 'Gemini Flash'],
    [/gemini.*pro/, 'Gemini Pro'],
  ];
  return rows.find(([re]) => re.test(part))?.[1] ?? part;
}
