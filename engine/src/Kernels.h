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

// The same sums for y, y + 1, y + 2 and y + 3 (four neighbouring lags), in out[0 ... 3].
void sumSquaredDifference4 (const float* x, const float* y, int n, double* out);

// cross = sum of a[j] * b[j] and energy = sum of b[j]^2 over j < n, where every value is a
// float held as a double.
void crossAndEnergy (const double* a, const double* b, int n, double& cross, double& energy);
} // namespace pax::detail
