#pragma once
// Money rounding shared by the sales and the cash areas.
namespace kr::sales {

// x rounded to whole cents, half away from zero, deciding on the shortest
// decimal text of x (the digits that read back to the same double) rather
// than on x × 100, whose binary error turns 1.005 into 100.49999…: so
// 1.005 → 1.01, 2.675 → 2.68, −1.005 → −1.01, 1.004999999999999 → 1.0.
// Nothing is never negative: -0.001 gives 0, not -0, so no figure reads
// "-0,00". A value that is not finite comes back as it is.
double round_cents(double x);

// The stamp duty on a cash total T: none for T ≤ 0 or not finite, or for
// T ≤ 300; otherwise ceil(T / 100) × rate, at least 5, with rate 1 up to
// 30000, 1.5 up to 100000 and 2 beyond. Brackets and the ceiling are taken
// on T rounded to whole cents in integer arithmetic, so that a total such as
// 30000.000000000004 (a sum of lines) stays in the first bracket.
double stamp_duty(double total);

}  // namespace kr::sales
