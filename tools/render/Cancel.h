#pragma once
// Stopping on SIGINT, SIGTERM or SIGHUP: the handler only records the signal; every render
// sees it at its next block, removes its temporary file and stops, and the program then
// exits with 128 + the signal's number.

namespace paxrender
{
// Installs the handlers (and ignores SIGPIPE, so that a closed pipe on stderr is an error,
// not a death that would leave a temporary file behind).
void installSignalHandlers();

// The signal received, 0 while none was.
int stopSignal();
} // namespace paxrender
