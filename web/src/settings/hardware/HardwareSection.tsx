export default function HardwareSection() {
  return null;
}
