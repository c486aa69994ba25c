// Orvindo: plays the on-mic student's sound on the teacher's machine until its parent client is gone.
//   Orvindo <parent pid> <class id> <student id>
#include "orvindo.h"
#include "privatefolder.h"
#include "pulseclientconfig.h"

int main(int argc, char* argv[]) {
    KeepNewFilesFromOthers();
    // First, before any thread reads the environment.
    kvos::UsePulseWithoutSharedMemory();
    return OrvindoRun(argc, argv, OrvindoHooks());
}
