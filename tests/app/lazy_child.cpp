// Calls FFmpeg through its stand-in ("call"), or checks the stand-ins' libraries as Vantrel's start does
// ("check"); 0 when that went well, and the code Vantrel ends with when its check fails.
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

#include "lazylibraries.h"

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "check") == 0) return LazyLibrariesLoadable() ? 0 : kExitLibraryMissing;
    return avformat_version() > 0 ? 0 : 1;
}
