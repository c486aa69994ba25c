#pragma once

#include <string>

// Where a published picture spends its time on this machine, stage by stage, for finding what makes the
// road slow: the camera's hand-over, the conversion to I420, the wait for the sender, the encoder, and the
// write to the media server. Process-wide; each stage keeps its last few thousand times.
class LivePictureStages {
public:
    enum Stage { kCapture, kConversion, kQueue, kEncode, kSend, kStageCount };

    // Any thread.
    static void Add(Stage stage, double ms);
    // "n=52, capture 0.1/0.3, conversion 2.0/4.1, ..." (pictures encoded, then p50/p95 in ms) of what was
    // added since the last Take, and forgets it; empty when no picture was encoded.
    static std::string Take();
};
