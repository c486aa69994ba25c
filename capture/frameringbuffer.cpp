/*
 * Instantiates the video ring here, so files including its header need not.
 */
#include "frameringbuffer.h"

template class RingBuffer<VideoFrameData>;
