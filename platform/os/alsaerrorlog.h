#pragma once

namespace kvos {

// ALSA prints its own errors on stderr (every plugin that cannot reach its sound server, every device the
// list probes). From the first call on they go to the log instead, each distinct line once: a program
// probing devices again and again says it once, not at every probe. Safe from any thread.
void RouteAlsaErrorsToLog();

}  // namespace kvos
