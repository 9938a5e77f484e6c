#include "clip/KeyDetect.h"

#include "pax/Engine.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace brovik::melody
{
namespace
{
    // Krumhansl and Kessler's probe-tone ratings of the twelve pitch classes above the tonic.
    constexpr std::array<double, 12> kMajorProfile{ 6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                                    2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
    constexpr std::array<double, 12> kMinorProfile{ 6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                                    2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

    // The scales each mode may be sung in, simplest first (fewest notes, then table order).
    constexpr int kMajorScales[] = { 4, 1 };          // MAJ. PENTA, MAJOR
    constexpr int kMinorScales[] = { 5, 6, 2, 3, 7 }; // MIN. PENTA, BLUES, MINOR, HARM. MINOR, DORIAN
    // Coverage this close to the best counts as a tie.
    constexpr double kTie = 0.02;
    // When no scale of the mode covers this much of the sung time, the take fits none: CHROMATIC.
    constexpr double kLeastCoverage = 0.8;
    // How sharply the confidence falls as other keys correlate nearly as well.
    constexpr double kConfidenceSpread = 0.04;

    double correlation (const std::array<double, 12>& weights, const std::array<double, 12>& profile, int tonic)
    {
        double mw = 0.0, mp = 0.0;
        for (int i = 0; i < 12; ++i)
        {
            mw += weights[(size_t) i];
            mp += profile[(size_t) i];
        }
        mw /= 12.0;
        mp /= 12.0;
        double sxy = 0.0, sxx = 0.0, syy = 0.0;
        for (int i = 0; i < 12; ++i)
        {
            const double x = weights[(size_t) ((tonic + i) % 12)] - mw, y = profile[(size_t) i] - mp;
            sxy += x * y;
            sxx += x * x;
            syy += y * y;
        }
        return sxx > 0.0 && syy > 0.0 ? sxy / std::sqrt (sxx * syy) : 0.0;
    }

    double coverageOf (const std::array<double, 12>& weights, double total, int tonic, int scale)
    {
        const auto mask = pax::scaleMasks[scale];
        double inside = 0.0;
        for (int i = 0; i < 12; ++i)
            if ((mask >> i) & 1)
                inside += weights[(size_t) ((tonic + i) % 12)];
        return total > 0.0 ? inside / total : 0.0;
    }
} // namespace

KeyGuess detectKey (const std::vector<Note>& notes)
{
    KeyGuess guess;
    std::array<double, 12> weights{};
    double total = 0.0;
    for (const auto& n : notes)
    {
        const double length = (double) std::max<int64_t> (0, n.end - n.start);
        weights[(size_t) (((n.note % 12) + 12) % 12)] += length;
        total += length;
    }
    const auto classes = std::count_if (weights.begin(), weights.end(), [] (double w) { return w > 0.0; });
    if ((int) notes.size() < kFewestNotesForKey || classes < kFewestPitchClassesForKey || total <= 0.0)
        return guess;

    std::array<double, 24> r{};
    for (int k = 0; k < 12; ++k)
    {
        r[(size_t) k] = correlation (weights, kMajorProfile, k);
        r[(size_t) k + 12] = correlation (weights, kMinorProfile, k);
    }
    const auto best = (int) (std::max_element (r.begin(), r.end()) - r.begin());
    guess.found = true;
    guess.key = best % 12;
    guess.minor = best >= 12;

    double sum = 0.0;
    for (const double v : r)
        sum += std::exp ((v - r[(size_t) best]) / kConfidenceSpread);
    guess.confidence = 1.0 / sum;

    // The simplest scale of the mode whose coverage is within a tie of the best one's.
    std::vector<int> scales;
    if (guess.minor)
        scales.assign (std::begin (kMinorScales), std::end (kMinorScales));
    else
        scales.assign (std::begin (kMajorScales), std::end (kMajorScales));
    std::vector<double> covered;
    for (const int s : scales)
        covered.push_back (coverageOf (weights, total, guess.key, s));
    const double most = *std::max_element (covered.begin(), covered.end());
    guess.scale = 0;
    guess.coverage = 1.0;
    if (most >= kLeastCoverage)
        for (size_t i = 0; i < scales.size(); ++i)
            if (covered[i] >= most - kTie)
            {
                guess.scale = scales[i];
                guess.coverage = covered[i];
                break;
            }
    return guess;
}

std::string keyName (int pitchClass)
{
    static const char* const names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names[((pitchClass % 12) + 12) % 12];
}
} // namespace brovik::melody
