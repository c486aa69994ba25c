/*
 * Compiles the audio ring's template members once, matching the header's extern declaration.
 */
#include "audioringbuffer.h"

template class RingBuffer<AudioChunkData>;
