#pragma once

#include <string>

// The addresses of a stream the live SDK reports once publishing has started.
struct StreamUrlInfo {
    std::string rtmpUrl;
    std::string flvUrl;
    std::string hlsUrl;
};
