#pragma once

#include "audiochunkdata.h"
#include "ringbuffer.h"

// Sound chunks from their producer to a playback thread.
class AudioRingBuffer : public RingBuffer<AudioChunkData> {};

extern template class RingBuffer<AudioChunkData>;
