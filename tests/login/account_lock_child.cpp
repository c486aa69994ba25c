// Takes the account lock named by its argument, says so, and holds it until it is killed.
#include <unistd.h>

#include <cstdio>

#include "accountlock.h"

int main(int argc, char* argv[]) {
    if (argc < 2) return 2;
    kvos::AccountLock lock;
    if (!lock.tryLock(QString::fromUtf8(argv[1]))) {
        printf("busy\n");
        return 1;
    }
    printf("locked\n");
    fflush(stdout);
    for (;;) pause();
}
