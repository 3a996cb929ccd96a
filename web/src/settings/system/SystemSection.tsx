// The system section: phones, the other stations, the shop's data.
export function SystemSection() {
  return <h3 className="settings-stub">Système</h3>;
}
