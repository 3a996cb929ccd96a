// The till's visual customisation.
export function AppearancePanel() {
  return null;
}
