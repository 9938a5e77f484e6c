#pragma once
// The output limiter's ceiling: no sample the engine writes is larger in magnitude (about
// -0.3 dBFS, so that a later conversion or resampling has room before full scale).

namespace pax
{
inline constexpr float kOutputCeiling = 0.966f;
} // namespace pax
