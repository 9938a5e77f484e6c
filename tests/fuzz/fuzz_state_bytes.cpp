// setStateInformation with arbitrary bytes.

#include "ProcessorHarness.h"

// Hands each fuzz input unchanged to the harness's state restore and check, once the processor has
// started.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    paxfuzz::startProcessor (argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    paxfuzz::restoreAndCheck (data, size);
    return 0;
}
