#pragma once

#include <functional>

struct AVCodecContext;
struct AVPacket;

// Hands every packet the encoder has ready to `each`, which may adjust it before sending. False when the
// encoder failed or `each` refused a packet.
bool DrainEncoder(AVCodecContext* context, const std::function<bool(AVPacket*)>& each);
