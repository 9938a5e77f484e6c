#pragma once
// A tracker-free check of one frame of a voice against the fundamental it should have: the
// level of the band at the expected fundamental E against the bands where a wrong octave or a
// wrong harmonic would put its partials (E/3, E/2, 2E/3, 3E/2 below and between; 2E and 3E
// above), each against the frame's floor (the bands at 3E/4 and 5E/4, which no harmonic of E,
// E/2, E/3, 2E or 3E occupies). From the same spectrum: the harmonic-to-noise ratio. Plain
// C++, no JUCE, nothing shared with the engine.

#include <cstdint>
#include <vector>

namespace paxtest
{
// A band holds a partial when its peak stands 8 dB above the floor, none when less than 3 dB.
enum class BandVerdict
{
    ok,   // something at E (a partial, or a weak one), no partial at E/3, E/2, 2E/3 or 3E/2
    low,  // partials at E/2, E/3, 2E/3 or 3E/2: the voice sounds an octave, a twelfth or a fifth below E
    high, // none at E, but a partial at 2E and not 3E (an octave above) or at 3E and not 2E (a twelfth above)
    weak, // none at E, but partials at 2E and 3E: the pitch is E with its fundamental gone
    none  // none at E and no partial at 2E or 3E: nothing pitched (silence, noise, a vanished voice)
};

struct BandFrame
{
    bool measured = false; // false where the window does not fit in the signal
    BandVerdict verdict = BandVerdict::none;
    double hnrDb = 0.0;   // energy on the harmonics of E (within E/4) against the energy between them
    double levelDb = 0.0; // RMS of the window, dB
};

// The frame centred at sample `centre` of x, analysed at expected fundamental hz with a Hann
// window of eight periods.
BandFrame checkBands (const std::vector<float>& x, int64_t centre, double hz, double rate);

const char* verdictName (BandVerdict v);
} // namespace paxtest
