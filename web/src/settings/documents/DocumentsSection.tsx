export default function DocumentsSection() {
  return null;
}
