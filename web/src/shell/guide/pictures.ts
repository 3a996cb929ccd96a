// Where the tours' pictures are: the page's language first, then French
// (French looks in its own folder only).
export function pictureSources(name: string, language: string): string[] {
  const own = `/tutorial/${language}/${name}.webp`;
  return language === 'fr' ? [own] : [own, `/tutorial/fr/${name}.webp`];
}
