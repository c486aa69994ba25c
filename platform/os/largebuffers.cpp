#include "largebuffers.h"

#include <malloc.h>

namespace kvos {

void KeepLargeBuffersMapped() {
    // glibc's starting value; setting it also stops its raising.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

}  // namespace kvos
