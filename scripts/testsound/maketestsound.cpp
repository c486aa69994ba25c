// kv-make-test-sound FILE [SECONDS] [HZ]: writes the speaker test's sound.
#include <cstdio>
#include <cstdlib>

#include "testsound.h"

// Exits with 2 when no file is named, 1 when the sound cannot be made and 0 on success.
int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [SECONDS] [HZ]\n", argv[0]);
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    const double hz = argc > 3 ? std::atof(argv[3]) : 440;
    QString error;
    // Text that is no number reads as 0 and is refused with error still empty, hence "bad
    // arguments".
    if (seconds <= 0 || hz <= 0 || !WriteTestSound(QString::fromLocal8Bit(argv[1]), seconds, hz, &error)) {
        std::fprintf(stderr, "kv-make-test-sound: %s\n", error.isEmpty() ? "bad arguments" : qPrintable(error));
        return 1;
    }
    return 0;
}
