#pragma once
// The inner loops that dominate the analysis. Each sum is kept as eight partial sums (lane u
// takes the terms j with j mod 8 = u, in order; the tail goes to lane 0), added as
// ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7)). Every product below is of two floats and
// therefore exact in double, so the AVX2 and the plain versions give the same bits; the
// AVX2 one (with fused multiply-adds, exact here) runs where the engine's one switch of its
// vector code says so (VectorCode.h).

namespace pax::detail
{
// Sum over j < n of (double) (x[j] - y[j])^2, the difference taken in float.
double sumSquaredDifference (const float* x, const float* y, int n);

// The difference curve of a detector frame, every lag comparing two stretches of len samples
// placed about the same centre: out[t - 1], t = 1 ... maxLag, is the sum over j < len of
// (x[j] - x[j + t])^2 with x = frame + base - t / 2 (integer division), taken in float with
// eight partial sums in float and the same tree as above. Additions and products are kept
// apart (no fused multiply-add), so the AVX2 and the portable versions give the same bits.
void symmetricDifferences (const float* frame, int base, int len, int maxLag, float* out);
void symmetricDifferencesPortable (const float* frame, int base, int len, int maxLag, float* out);

// cross = sum of a[j] * b[j] and energy = sum of b[j]^2 over j < n, where every value is a
// float held as a double.
void crossAndEnergy (const double* a, const double* b, int n, double& cross, double& energy);
} // namespace pax::detail
