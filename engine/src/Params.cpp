/*
 * Turns a scale number into its fixed upper-case name.
 */
#include "pax/Params.h"

#include <algorithm>

namespace pax
{
const char* scaleName (int i)
{
    static const char* const names[8] = { "CHROMATIC",  "MAJOR",      "MINOR", "HARM. MINOR",
                                          "MAJ. PENTA", "MIN. PENTA", "BLUES", "DORIAN" };
    // Out-of-range numbers take the nearest end: -1 gives CHROMATIC, 8 gives DORIAN.
    return names[std::clamp (i, 0, 7)];
}
} // namespace pax
