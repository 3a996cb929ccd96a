export default function PreferencesSection() {
  return null;
}
