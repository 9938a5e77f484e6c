#pragma once
// Settings as the engine can use them: any non-finite float field is replaced by its default,
// so that no later clamp or comparison sees a NaN or an infinity. Real-time safe.

#include "pax/Params.h"

namespace pax::detail
{
Params sanitised (const Params& p);

// Settings of sanitised() that change neither the pitch nor the formants: the output is the dry
// input (the output stage fades over to it). Decided once per block by the engine.
bool isNeutral (const Params& p);
} // namespace pax::detail
