// The books' rounding to cents, as the core's: near a half cent the amount
// as it is written decides, away from zero (1.005 is 1.01, where 1.005 × 100
// is 100.49999999999999 to the machine).
export function bookCents(x: number): number {
  const a = Math.abs(x);
  const whole = Math.round(a * 100);
  if (Math.abs(a * 100 - whole) < 0.4 || !Number.isFinite(a) || a >= 1e11) return (Math.sign(x) * whole) / 100;
  const [units, fraction = ''] = a.toString().split('.');
  const kept = Number(units) * 100 + Number(fraction.padEnd(2, '0').slice(0, 2));
  return (Math.sign(x) * (kept + ((fraction[2] ?? '0') >= '5' ? 1 : 0))) / 100;
}
