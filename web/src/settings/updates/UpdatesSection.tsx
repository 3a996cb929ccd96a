// The updates section: the installed version and the next one.
export function UpdatesSection() {
  return <h3 className="settings-stub">Mises à jour</h3>;
}
