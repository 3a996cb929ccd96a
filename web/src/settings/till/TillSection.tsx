export default function TillSection() {
  return null;
}
