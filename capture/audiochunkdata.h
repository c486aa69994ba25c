#pragma once

// One chunk of sound on its way to local playback.
struct AudioChunkData {
    unsigned char* data = nullptr;
    int length = 0;
    unsigned int stamp = 0;
    int channel = 0;
};
