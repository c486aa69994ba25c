/*
 * Empties an encoder by receiving packets until it wants more input or has ended, handing each to
 * the callback and reusing one packet throughout.
 */
#include "liveencoderdrain.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

bool DrainEncoder(AVCodecContext* context, const std::function<bool(AVPacket*)>& each) {
    AVPacket* packet = av_packet_alloc();
    bool ok = true;
    for (;;) {
        int result = avcodec_receive_packet(context, packet);
        // Both results are the normal end of the loop and leave `ok` true; other negative results
        // are failures.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) break;
        bool sent = result >= 0 && each(packet);
        av_packet_unref(packet);
        if (!sent) {
            ok = false;
            break;
        }
    }
    av_packet_free(&packet);
    return ok;
}
