// The engine's transforms against FFTW and KISS FFT at the lengths the engine uses, in one
// run: the complex FFT (n points, natural order in, out of place), the real transform of a
// grain (M samples to bins 0 ... M/2, and back), the cosine transform of the formant warp's
// lifter (N + 1 points, N = M / 2), and the six transforms of one warped grain together (one
// real forward, four cosine, one real inverse). Backends (the second argument): 0 ours, vector
// code; 1 ours, plain code; 2 FFTW, measured plans, interleaved values; 3 the same with the
// parts apart, as the engine keeps them; 4 FFTW, estimated plans, interleaved; 5 KISS FFT;
// 6 (cosine rows) FFTW's own REDFT00; 7 ours with FFTW's complex transform (estimated plans)
// in place of ours, read from interleaved pairs and written with the parts apart (or back), so
// that no reordering is needed; 8 ours without its complex transforms and reordering (the
// fold, split, join, unfold and interleave around them, not a transform: a part of 0). The libraries' cosine rows keep
// our vector fold around their real transform. Each benchmark first checks its result against ours, so every row
// computes the same thing. Times are per transform (per grain for the grain rows).

#include "Fft.h"
#include "SpectrumKernels.h"
#include "VectorCode.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kiss_fft.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using pax::detail::Fft;

enum Backend
{
    oursVector,
    oursPlain,
    fftwMeasured, // interleaved complex values, FFTW's own layout
    fftwSplit,    // parts apart, as the engine keeps them
    fftwEstimated,
    kiss,
    fftwRedft00,    // the cosine transform by FFTW's own (cosine rows only)
    oursWithFftw,   // ours with FFTW's complex transform (estimated plans) in place of ours
    oursKernelsOnly // ours without its complex transforms and reordering: what lies around them
};

const char* backendName (int b)
{
    static const char* const names[] = { "ours_vector",        "ours_plain",     "fftw_measure",
                                         "fftw_split_measure", "fftw_estimate",  "kiss",
                                         "fftw_redft00",       "ours_with_fftw", "ours_kernels_only" };
    return names[b];
}

struct FloatBuffer
{
    explicit FloatBuffer (int n) : data ((float*) fftwf_malloc (sizeof (float) * (size_t) std::max (n, 1)), fftwf_free)
    {
        std::fill (data.get(), data.get() + std::max (n, 1), 0.0f);
    }
    float* get() const { return data.get(); }
    std::unique_ptr<float, void (*) (void*)> data;
};

void fill (float* x, int n, double a, double b)
{
    for (int i = 0; i < n; ++i)
        x[i] = (float) (std::sin (a * i) + 0.3 * std::cos (b * i * i / (n + 1.0)));
}

// cos and -sin of 2 pi k / L for k <= L / 4, as the formant warp keeps them.
struct Quarter
{
    explicit Quarter (int L)
    {
        for (bool sine : { false, true })
            for (int k = 0; k <= L / 4; ++k)
            {
                const double theta = 6.283185307179586 * k / L;
                (sine ? s : c).push_back (sine ? -(float) std::sin (theta) : (float) std::cos (theta));
            }
    }
    std::vector<float> c, s;
};

unsigned fftwFlags (int backend) { return backend == fftwEstimated ? FFTW_ESTIMATE : FFTW_MEASURE; }

double largestDifference (const float* a, const float* b, int n, double& peak)
{
    double d = 0.0;
    peak = 0.0;
    for (int i = 0; i < n; ++i)
    {
        d = std::max (d, (double) std::abs (a[i] - b[i]));
        peak = std::max (peak, (double) std::abs (b[i]));
    }
    return d;
}

// FFTW's complex transform of P points inside ours: read interleaved from P pairs of real
// values and written with the parts apart (a real transform's first step), or back, the
// inverse as the forward transform with the parts swapped.
fftwf_plan packedToSplit (int P)
{
    FloatBuffer t (2 * P), b (2 * P);
    fftw_iodim dim{ P, 2, 1 };
    return fftwf_plan_guru_split_dft (1, &dim, 0, nullptr, t.get(), t.get() + 1, b.get(), b.get() + P, FFTW_ESTIMATE);
}

fftwf_plan splitToPackedInverse (int P)
{
    FloatBuffer t (2 * P), b (2 * P);
    fftw_iodim dim{ P, 1, 2 };
    return fftwf_plan_guru_split_dft (1, &dim, 0, nullptr, b.get() + P, b.get(), t.get() + 1, t.get(), FFTW_ESTIMATE);
}

fftwf_complex* asFftw (const FloatBuffer& b) { return reinterpret_cast<fftwf_complex*> (b.get()); }
kiss_fft_cpx* asKiss (const FloatBuffer& b) { return reinterpret_cast<kiss_fft_cpx*> (b.get()); }

// Ours and each library's way of doing one kind of transform, all set up for one length.
// Interleaved values (FFTW's and KISS's layout) are held as float pairs; split ones for
// FFTW in one buffer, the imaginary parts at a fixed distance after the real ones (FFTW's
// new-array functions need the distance the plan was made with).
struct Complex
{
    explicit Complex (int length) : n (length), in (2 * n), out (2 * n), packed (2 * n), work (2 * n)
    {
        fill (in.get(), n, 0.37, 0.11);
        fill (in.get() + n, n, 0.05, 0.71);
        for (int i = 0; i < n; ++i)
        {
            packed.get()[2 * i] = in.get()[i];
            packed.get()[2 * i + 1] = in.get()[n + i];
        }
        fft.prepare (std::max (n, 64));
    }
    ~Complex()
    {
        if (plan != nullptr)
            fftwf_destroy_plan (plan);
        kiss_fft_free (kissCfg);
    }
    void setUp (int backend)
    {
        // Measuring overwrites the arrays, so plans are made on others of the same alignment.
        FloatBuffer a (2 * n), b (2 * n);
        if (backend == fftwMeasured || backend == fftwEstimated)
            plan = fftwf_plan_dft_1d (n, asFftw (a), asFftw (b), FFTW_FORWARD, fftwFlags (backend));
        if (backend == fftwSplit)
        {
            fftw_iodim dim{ n, 1, 1 };
            plan = fftwf_plan_guru_split_dft (1, &dim, 0, nullptr, a.get(), a.get() + n, b.get(), b.get() + n,
                                              fftwFlags (backend) | FFTW_PRESERVE_INPUT);
        }
        if (backend == kiss)
            kissCfg = kiss_fft_alloc (n, 0, nullptr, nullptr);
    }
    __attribute__ ((noinline)) void run (int backend)
    {
        if (backend == oursVector || backend == oursPlain)
        {
            fft.reorder (in.get(), out.get(), n);
            fft.reorder (in.get() + n, out.get() + n, n);
            fft.transformReordered (out.get(), out.get() + n, n, false);
        }
        else if (backend == kiss)
            kiss_fft (kissCfg, asKiss (packed), asKiss (work));
        else if (backend == fftwSplit)
            fftwf_execute_split_dft (plan, in.get(), in.get() + n, out.get(), out.get() + n);
        else
            fftwf_execute_dft (plan, asFftw (packed), asFftw (work));
    }
    void result (int backend, std::vector<float>& values) const
    {
        values.resize ((size_t) 2 * n);
        const bool interleaved = backend == kiss || backend == fftwMeasured || backend == fftwEstimated;
        for (int i = 0; i < n; ++i)
        {
            values[(size_t) i] = interleaved ? work.get()[2 * i] : out.get()[i];
            values[(size_t) (n + i)] = interleaved ? work.get()[2 * i + 1] : out.get()[n + i];
        }
    }

    int n;
    Fft fft;
    FloatBuffer in, out, packed, work; // split in and out, interleaved in and out
    fftwf_plan plan = nullptr;
    kiss_fft_cfg kissCfg = nullptr;
};

// M samples to bins 0 ... M/2 (forward) or back (inverse, unscaled), as the grain's transforms.
struct Real
{
    Real (int length, bool inverseTransform)
        : M (length), P (length / 2), inverse (inverseTransform), time0 (M), bins0 (2 * (P + 1)), packed0 (2 * (P + 1)),
          time (M), bins (2 * (P + 1)), packed (2 * (P + 1)), work (M), table (M)
    {
        fill (time0.get(), M, 0.37, 0.11);
        fill (bins0.get(), P + 1, 0.21, 0.43);
        fill (bins0.get() + P + 1, P + 1, 0.13, 0.29);
        bins0.get()[P + 1] = bins0.get()[2 * P + 1] = 0.0f; // a real signal's spectrum
        for (int k = 0; k <= P; ++k)
        {
            packed0.get()[2 * k] = bins0.get()[k];
            packed0.get()[2 * k + 1] = bins0.get()[P + 1 + k];
        }
        fft.prepare (M);
    }
    ~Real()
    {
        if (plan != nullptr)
            fftwf_destroy_plan (plan);
        kiss_fftr_free (kissCfg);
    }
    void setUp (int backend)
    {
        vectorised = pax::detail::vectorCode();
        FloatBuffer t (M), b (2 * (P + 1));
        const unsigned flags = fftwFlags (backend);
        if (backend == fftwMeasured || backend == fftwEstimated)
            plan = inverse ? fftwf_plan_dft_c2r_1d (M, asFftw (b), t.get(), flags)
                           : fftwf_plan_dft_r2c_1d (M, t.get(), asFftw (b), flags | FFTW_PRESERVE_INPUT);
        if (backend == fftwSplit)
        {
            fftw_iodim dim{ M, 1, 1 };
            plan = inverse
                       ? fftwf_plan_guru_split_dft_c2r (1, &dim, 0, nullptr, b.get(), b.get() + P + 1, t.get(), flags)
                       : fftwf_plan_guru_split_dft_r2c (1, &dim, 0, nullptr, t.get(), b.get(), b.get() + P + 1,
                                                        flags | FFTW_PRESERVE_INPUT);
        }
        if (backend == kiss)
            kissCfg = kiss_fftr_alloc (M, inverse ? 1 : 0, nullptr, nullptr);
        if (backend == oursWithFftw)
            plan = inverse ? splitToPackedInverse (P) : packedToSplit (P);
    }
    __attribute__ ((noinline)) void run (int backend)
    {
        float* re = bins.get();
        float* im = re + P + 1;
        if (backend == oursWithFftw)
        {
            float* zr = work.get();
            float* zi = zr + P;
            if (inverse)
            {
                pax::detail::joinRealSpectrum (bins0.get(), bins0.get() + P + 1, P, table.c.data(), table.s.data(), zr,
                                               zi, vectorised);
                fftwf_execute_split_dft (plan, zi, zr, time.get() + 1, time.get());
            }
            else
            {
                fftwf_execute_split_dft (plan, time0.get(), time0.get() + 1, zr, zi);
                pax::detail::splitRealSpectrum (zr, zi, P, table.c.data(), table.s.data(), re, im, vectorised);
            }
            return;
        }
        if (backend == oursVector || backend == oursPlain || backend == oursKernelsOnly)
        {
            const bool transforms = backend != oursKernelsOnly;
            float* zr = work.get();
            float* zi = zr + P;
            if (inverse)
            {
                float* t = time.get();
                pax::detail::joinRealSpectrum (bins0.get(), bins0.get() + P + 1, P, table.c.data(), table.s.data(), t,
                                               t + P, vectorised);
                if (transforms)
                {
                    fft.reorder (t, zr, P);
                    fft.reorder (t + P, zi, P);
                    fft.transformReordered (zr, zi, P, true);
                }
                pax::detail::interleave (zr, zi, P, 1.0f, t, vectorised);
            }
            else
            {
                if (transforms)
                {
                    fft.reorder (time0.get(), zr, M);
                    fft.transformReordered (zr, zi, P, false);
                }
                pax::detail::splitRealSpectrum (zr, zi, P, table.c.data(), table.s.data(), re, im, vectorised);
            }
            return;
        }
        // An inverse may overwrite its input (as it may in the warp), so it runs on a copy.
        if (inverse && backend != kiss)
        {
            const FloatBuffer& from = backend == fftwSplit ? bins0 : packed0;
            std::copy (from.get(), from.get() + 2 * (P + 1), (backend == fftwSplit ? bins : packed).get());
        }
        if (backend == kiss)
        {
            if (inverse)
                kiss_fftri (kissCfg, asKiss (packed0), time.get());
            else
                kiss_fftr (kissCfg, time0.get(), asKiss (packed));
        }
        else if (backend == fftwSplit)
        {
            if (inverse)
                fftwf_execute_split_dft_c2r (plan, re, im, time.get());
            else
                fftwf_execute_split_dft_r2c (plan, time0.get(), re, im);
        }
        else if (inverse)
            fftwf_execute_dft_c2r (plan, asFftw (packed), time.get());
        else
            fftwf_execute_dft_r2c (plan, time0.get(), asFftw (packed));
    }
    void result (int backend, std::vector<float>& values) const
    {
        if (inverse)
        {
            values.assign (time.get(), time.get() + M);
            return;
        }
        const bool interleaved = backend == kiss || backend == fftwMeasured || backend == fftwEstimated;
        values.resize ((size_t) 2 * (P + 1));

        for (int k = 0; k <= P; ++k)
        {
            values[(size_t) k] = interleaved ? packed.get()[2 * k] : bins.get()[k];
            values[(size_t) (P + 1 + k)] = interleaved ? packed.get()[2 * k + 1] : bins.get()[P + 1 + k];
        }
    }

    int M, P;
    bool inverse, vectorised = false;
    Fft fft;
    FloatBuffer time0, bins0, packed0, time, bins, packed, work;
    Quarter table;
    fftwf_plan plan = nullptr;
    kiss_fftr_cfg kissCfg = nullptr;
};

// Y[k] = (y[0] + (-1)^k y[N]) / 2 + sum over 0 < j < N of y[j] cos (pi j k / N), k <= N, done
// as the formant warp does it: a fold, a real transform of N points (ours: the split of an
// N/2-point complex one), the unfold. The libraries' rows keep the vector fold and unfold.
struct Cosine
{
    explicit Cosine (int length)
        : N (length), y (N + 1), Y (N + 1), z (N), work (N), bins (2 * (N / 2 + 1)), fold (2 * N), split (N)
    {
        fill (y.get(), N + 1, 0.37, 0.11);
        fft.prepare (std::max (N, 64));
    }
    ~Cosine()
    {
        if (plan != nullptr)
            fftwf_destroy_plan (plan);
        kiss_fftr_free (kissCfg);
    }
    void setUp (int backend)
    {
        vectorised = pax::detail::vectorCode();
        const int P = N / 2;
        FloatBuffer a (N + 1), b (2 * (P + 1));
        const unsigned flags = fftwFlags (backend);
        if (backend == fftwRedft00)
            plan = fftwf_plan_r2r_1d (N + 1, a.get(), b.get(), FFTW_REDFT00, flags | FFTW_PRESERVE_INPUT);
        if (backend == fftwMeasured || backend == fftwEstimated)
            plan = fftwf_plan_dft_r2c_1d (N, a.get(), asFftw (b), flags | FFTW_PRESERVE_INPUT);
        if (backend == fftwSplit)
        {
            fftw_iodim dim{ N, 1, 1 };
            plan = fftwf_plan_guru_split_dft_r2c (1, &dim, 0, nullptr, a.get(), b.get(), b.get() + P + 1,
                                                  flags | FFTW_PRESERVE_INPUT);
        }
        if (backend == kiss)
            kissCfg = kiss_fftr_alloc (N, 0, nullptr, nullptr);
        if (backend == oursWithFftw)
            plan = packedToSplit (P);
    }
    __attribute__ ((noinline)) void run (int backend)
    {
        if (backend == fftwRedft00)
        {
            // FFTW's REDFT00 is twice this transform: the halving is left to the caller's scale.
            fftwf_execute_r2r (plan, y.get(), Y.get());
            return;
        }
        const int P = N / 2;
        const float first = pax::detail::foldEven (y.get(), N, fold.c.data(), fold.s.data(), z.get(), vectorised);
        float* re = bins.get();
        float* im = re + P + 1;
        if (backend == oursWithFftw)
        {
            float* zr = work.get();
            float* zi = zr + P;
            fftwf_execute_split_dft (plan, z.get(), z.get() + 1, zr, zi);
            pax::detail::splitRealSpectrum (zr, zi, P, split.c.data(), split.s.data(), re, im, vectorised);
        }
        else if (backend == oursVector || backend == oursPlain || backend == oursKernelsOnly)
        {
            float* zr = work.get();
            float* zi = zr + P;
            if (backend != oursKernelsOnly)
            {
                fft.reorder (z.get(), zr, N);
                fft.transformReordered (zr, zi, P, false);
            }
            pax::detail::splitRealSpectrum (zr, zi, P, split.c.data(), split.s.data(), re, im, vectorised);
        }
        else if (backend == fftwSplit)
        {
            fftwf_execute_split_dft_r2c (plan, z.get(), re, im);
        }
        else
        {
            if (backend == kiss)
                kiss_fftr (kissCfg, z.get(), asKiss (bins));
            else
                fftwf_execute_dft_r2c (plan, z.get(), asFftw (bins));
            // The unfold on interleaved bins.
            float* out = Y.get();
            out[0] = re[0];
            float odd = out[1] = first;
            for (int k = 1; 2 * k <= N; ++k)
            {
                out[2 * k] = re[2 * k];
                if (2 * k + 1 <= N)
                    out[2 * k + 1] = odd -= re[2 * k + 1];
            }
            return;
        }
        pax::detail::unfoldCosine (re, im, first, N, Y.get(), vectorised);
    }
    void result (int backend, std::vector<float>& values) const
    {
        const float scale = backend == fftwRedft00 ? 0.5f : 1.0f;
        values.resize ((size_t) N + 1);
        for (int k = 0; k <= N; ++k)
            values[(size_t) k] = Y.get()[k] * scale;
    }

    int N;
    bool vectorised = false;
    Fft fft;
    FloatBuffer y, Y, z, work, bins;
    Quarter fold, split;
    fftwf_plan plan = nullptr;
    kiss_fftr_cfg kissCfg = nullptr;
};

// What ours computes (vector code) is the reference for every other row.
template <typename Kind>
bool agreesWithOurs (Kind& kind, Kind& reference, int backend, std::string& why)
{
    if (backend == oursKernelsOnly)
        return true; // computes only a part, by design
    {
        const pax::detail::VectorCodeScope path (true);
        reference.setUp (oursVector);
        reference.run (oursVector);
    }
    kind.run (backend);
    std::vector<float> a, b;
    kind.result (backend, a);
    reference.result (oursVector, b);
    double peak = 0.0;
    const double d = largestDifference (a.data(), b.data(), (int) a.size(), peak);
    if (a.size() == b.size() && d <= 1e-5 * peak)
        return true;
    why = "differs from ours by " + std::to_string (d / peak) + " of the peak";
    return false;
}

template <typename Kind, typename... Args>
void timeTransform (benchmark::State& state, Args... args)
{
    const int backend = (int) state.range (1);
    const pax::detail::VectorCodeScope path (backend != oursPlain);
    Kind kind (args...), reference (args...);
    kind.setUp (backend);
    std::string why;
    if (!agreesWithOurs (kind, reference, backend, why))
    {
        state.SkipWithError (why.c_str());
        return;
    }
    for (auto _ : state)
    {
        kind.run (backend);
        benchmark::ClobberMemory();
    }
    state.SetLabel (backendName (backend));
}

void complexFft (benchmark::State& state) { timeTransform<Complex> (state, (int) state.range (0)); }
void realForward (benchmark::State& state) { timeTransform<Real> (state, (int) state.range (0), false); }
void realInverse (benchmark::State& state) { timeTransform<Real> (state, (int) state.range (0), true); }
void cosine (benchmark::State& state) { timeTransform<Cosine> (state, (int) state.range (0) / 2); }

// The six transforms of one warped grain of M samples.
void grainTransforms (benchmark::State& state)
{
    const int M = (int) state.range (0);
    const int backend = (int) state.range (1);
    const int real = backend == fftwRedft00 ? fftwMeasured : backend;
    const pax::detail::VectorCodeScope path (backend != oursPlain);
    Real forward (M, false), inverse (M, true);
    Cosine lifter (M / 2);
    forward.setUp (real);
    inverse.setUp (real);
    lifter.setUp (backend);
    for (auto _ : state)
    {
        forward.run (real);
        for (int pass = 0; pass < 4; ++pass)
            lifter.run (backend);
        inverse.run (real);
        benchmark::ClobberMemory();
    }
    state.SetLabel (backendName (backend));
}

const std::vector<int64_t> kBackends{ oursVector, oursPlain, fftwMeasured, fftwSplit, fftwEstimated, kiss };
const std::vector<int64_t> kCosineBackends{ oursVector, oursPlain,   fftwMeasured, fftwSplit,      fftwEstimated,
                                            kiss,       fftwRedft00, oursWithFftw, oursKernelsOnly };
const std::vector<int64_t> kRealBackends{ oursVector,    oursPlain, fftwMeasured, fftwSplit,
                                          fftwEstimated, kiss,      oursWithFftw, oursKernelsOnly };
} // namespace

BENCHMARK (complexFft)
    ->ArgNames ({ "n", "backend" })
    ->ArgsProduct ({ { 64, 128, 256, 512, 1024, 2048, 4096 }, kBackends });
BENCHMARK (realForward)->ArgNames ({ "M", "backend" })->ArgsProduct ({ { 256, 512, 1024, 2048, 4096 }, kRealBackends });
BENCHMARK (realInverse)->ArgNames ({ "M", "backend" })->ArgsProduct ({ { 256, 512, 1024, 2048, 4096 }, kRealBackends });
BENCHMARK (cosine)->ArgNames ({ "M", "backend" })->ArgsProduct ({ { 256, 512, 1024, 2048, 4096 }, kCosineBackends });
BENCHMARK (grainTransforms)
    ->ArgNames ({ "M", "backend" })
    ->ArgsProduct ({ { 256, 512, 1024, 2048, 4096 }, kCosineBackends });
