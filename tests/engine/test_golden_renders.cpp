// Renders of one fixed generated voice at a few settings, each held by a checksum of its
// output bits, so that a change meant to leave the sound alone (an optimisation, a tidy-up)
// proves it does. Each setting is held for the plain code and for the vector code (skipped
// where the processor has none); the settings that leave the formants alone give the same
// bits on both.
//
// A change meant to alter the sound changes these: run the test with PAX_PRINT_GOLDEN=1 to
// print the checksums of the code as it stands, in the table's own form, and paste them
// below (it then passes without comparing).

#include "VectorCode.h"
#include "pax/Engine.h"

#include "Sanitized.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Golden
{
    const char* name;
    uint64_t plain;
    uint64_t vector;
};

// clang-format off
const Golden kGolden[] = {
    { "TRANSPOSE +5",       0x7abf9a0d6f4f7f71ull, 0x7abf9a0d6f4f7f71ull },
    { "TRANSPOSE -7 LINK",  0xe78bd8fc9a3139b1ull, 0x722c38f811b1f8d5ull },
    { "FORMANT +5",         0x95e8637f4d5551e9ull, 0xff76d1416230e6d1ull },
    { "FORMANT -5",         0xe6118a61273523bdull, 0x3c9aafb858deb1d5ull },
    { "QUANTIZE D MAJOR",   0xb41f28488e274685ull, 0xb41f28488e274685ull },
    { "DOUBLE DRIVE TONE",  0x1cb68015cb9c4462ull, 0x1cb68015cb9c4462ull },
};
// clang-format on

pax::Params settings (const char* name)
{
    pax::Params p;
    const auto is = [name] (const char* n) { return std::strcmp (name, n) == 0; };
    if (is ("TRANSPOSE +5"))
        p.pitch = 5.0f;
    else if (is ("TRANSPOSE -7 LINK"))
        p.pitch = -7.0f, p.link = true;
    else if (is ("FORMANT +5"))
        p.formant = 5.0f;
    else if (is ("FORMANT -5"))
        p.formant = -5.0f;
    else if (is ("QUANTIZE D MAJOR"))
        p.mode = pax::Mode::quantize, p.key = 2, p.scale = 1, p.retune = 0.1f;
    else if (is ("DOUBLE DRIVE TONE"))
        p.dbl = true, p.width = 0.8f, p.drive = 0.3f, p.tone = 0.25f, p.mix = 0.9f, p.pitch = 2.0f;
    return p;
}

// Glides, vibrato, a breath and a low phrase: every kind of grain the engine makes.
const std::vector<float>& voice()
{
    static const auto v = []
    {
        paxtest::VoiceOptions options;
        options.breathNoise = 0.05f;
        using paxtest::VoiceSegment;
        return paxtest::makeVoice ({ VoiceSegment::steady (180.0, 0.3), VoiceSegment::slide (180.0, 262.0, 0.4),
                                     VoiceSegment::vibrato (220.0, 0.5, 5.5, 40.0), VoiceSegment::gap (0.15),
                                     VoiceSegment::slide (140.0, 110.0, 0.4) },
                                   48000.0, options)
            .samples;
    }();
    return v;
}

// FNV-1a over the bits of both channels, sample by sample, left first.
uint64_t checksum (const std::vector<float>& left, const std::vector<float>& right)
{
    uint64_t h = 14695981039346656037ull;
    const auto add = [&h] (float x)
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        for (int b = 0; b < 4; ++b)
        {
            h ^= (bits >> (8 * b)) & 0xffu;
            h *= 1099511628211ull;
        }
    };
    for (size_t i = 0; i < left.size(); ++i)
    {
        add (left[i]);
        add (right[i]);
    }
    return h;
}

uint64_t render (const pax::Params& p)
{
    pax::Engine engine;
    engine.prepare (48000.0, 512);
    std::vector<float> left (voice()), right (voice());
    for (size_t at = 0; at < left.size(); at += 512)
    {
        const int n = (int) std::min<size_t> (512, left.size() - at);
        engine.process (left.data() + at, right.data() + at, n, p, nullptr, 0);
    }
    return checksum (left, right);
}
} // namespace

TEST (GoldenRenders, ChecksumsOfFixedSettingsHold)
{
    // The checksums are the release build's bits; the sanitizer builds compile the engine with
    // other optimisation, which may round differently (the vector code's FORMANT +5 does under TSan).
    if (PAX_SANITIZED)
        GTEST_SKIP() << "checksums of the release build's code; not compared in sanitizer builds";
    const bool print = std::getenv ("PAX_PRINT_GOLDEN") != nullptr;
    const bool vectorHere = pax::detail::processorHasVectorCode();
    for (const auto& g : kGolden)
    {
        SCOPED_TRACE (g.name);
        uint64_t plain = 0, vector = 0;
        {
            const pax::detail::VectorCodeScope path (false);
            plain = render (settings (g.name));
        }
        if (vectorHere)
            vector = render (settings (g.name));
        if (print)
        {
            std::printf ("    { %-21s 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull },\n",
                         (std::string ("\"") + g.name + "\",").c_str(), plain, vectorHere ? vector : g.vector);
            continue;
        }
        EXPECT_EQ (plain, g.plain) << "plain code: the output changed (PAX_PRINT_GOLDEN=1 prints the new checksums)";
        if (vectorHere)
        {
            EXPECT_EQ (vector, g.vector)
                << "vector code: the output changed (PAX_PRINT_GOLDEN=1 prints the new checksums)";
        }
    }
    if (!vectorHere)
        std::printf ("no AVX2 and FMA here: the vector code's checksums were not checked\n");
}
