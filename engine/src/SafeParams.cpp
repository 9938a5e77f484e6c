/*
 * Repairs a copy of the settings field by field, leaving finite values unclamped however large;
 * the neutrality test expects such a repaired copy, since a NaN fails its comparisons.
 */
#include "SafeParams.h"

#include <cmath>

namespace pax::detail
{

namespace
{
    void keepFinite (float& value, float fallback)
    {
        if (!std::isfinite (value))
            value = fallback;
    }
} // namespace

Params sanitised (const Params& p)
{
    const Params defaults;
    Params s = p;
    keepFinite (s.pitch, defaults.pitch);
    keepFinite (s.fine, defaults.fine);
    keepFinite (s.formant, defaults.formant);
    keepFinite (s.retune, defaults.retune);
    keepFinite (s.glide, defaults.glide);
    keepFinite (s.mix, defaults.mix);
    keepFinite (s.drive, defaults.drive);
    keepFinite (s.tone, defaults.tone);
    keepFinite (s.width, defaults.width);
    keepFinite (s.output, defaults.output);
    return s;
}

bool isNeutral (const Params& p)
{
    // Pitch and fine are summed before the test, so opposite offsets cancel: pitch 1 with fine
    // -100 is neutral, while fine 1 alone gives 0.01 and is not.
    return p.mode == Mode::transpose && std::abs (p.pitch + p.fine * 0.01f) < 0.005f && std::abs (p.formant) < 0.05f;
}

} // namespace pax::detail
