#pragma once
// One processor per fuzzing process, prepared at 48 kHz like a host would, and the checks
// every restored state must pass: the blob is restored, the state saved again restores to the
// same state, the parameters and the clip are within their ranges, and a block processes to
// finite samples. A failed check aborts, so that the fuzzer keeps the input.

#include <cstddef>
#include <cstdint>

namespace paxfuzz
{
// Starts JUCE and the processor once; later calls do nothing. Call from LLVMFuzzerInitialize.
void startProcessor (int* argc, char*** argv);

// setStateInformation with the bytes, then the checks above.
void restoreAndCheck (const uint8_t* data, size_t size);
} // namespace paxfuzz
