export default function CommandsSection() {
  return null;
}
