#pragma once

#include "ringbuffer.h"
#include "videoframedata.h"

// Camera frames from the capture thread to the preview.
class FrameRingBuffer : public RingBuffer<VideoFrameData> {};

extern template class RingBuffer<VideoFrameData>;
