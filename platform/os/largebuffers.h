#pragma once

namespace kvos {

// Buffers of 128 KiB and more (pictures, the codecs' frames) get mappings of their own, given back to the
// system as they are freed. glibc starts so, but raises that threshold to the size of each such buffer
// freed: from the second publish or play on, a megabyte picture comes from the heap and, once freed, stays
// resident among the live allocations that followed it. A teacher's client then rose 16 MB over 100 camera
// restarts and ended with 44 MB more of private memory (bench/publish_memory); with the threshold kept,
// it stayed within 124-129 MB. Such buffers are made as a publish or a play starts, not a picture at a
// time, so their mappings cost nothing per picture. Call first in main, before any thread starts.
void KeepLargeBuffersMapped();

}  // namespace kvos
