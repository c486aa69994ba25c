#pragma once

// The libraries behind Vantrel's stand-ins (app/CMakeLists.txt) load at the first call of one of their
// functions. One that cannot load ends the program with this code, its reason said on stderr, in the log
// and, where a window is on the screen, in a message box.
constexpr int kExitLibraryMissing = 3;

// Whether each of those libraries is still where the build found it, a readable ELF file; where one is not,
// the dynamic loader is asked for it at once, and its reason is said as above (no window yet). Cheap: it
// opens a few files. False: the program ends with kExitLibraryMissing.
bool LazyLibrariesLoadable();
