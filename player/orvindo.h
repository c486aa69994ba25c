#pragma once

#include <functional>

// The stream player's whole run: log, live-SDK session, arguments, parent watch, channel login and the
// play loop. `main` calls it with the real hooks; tests run it in-process with their own.
struct OrvindoHooks {
    // A pause of the main loop and of the parent watch.
    std::function<void(int ms)> sleep;
    // Ends the process with that code and does not come back; a test's hook returns, and the run (or the
    // watch) then returns too.
    std::function<void(int code)> exit;
    // Asked at every wait of the main loop; false ends the run (tests). Empty: forever.
    std::function<bool()> keepRunning;
    // Replaces the parent watch's probe (tests). Empty: the parent process itself is watched.
    std::function<bool()> parentAlive;
    // The crash dumper is installed by the program, not by a test process.
    bool crashDumper = true;
};

// Ends the process at once with `code` after the log has reached its file.
void OrvindoExit(int code);

// Returns 0 where the program ends normally; see OrvindoHooks for how the run ends under test.
int OrvindoRun(int argc, char** argv, const OrvindoHooks& hooks);

// The checks on the command line: class and student id decimal digits only, the parent a positive pid.
bool OrvindoDecimalId(const char* text);
bool OrvindoParentPid(const char* text, unsigned* pid);
