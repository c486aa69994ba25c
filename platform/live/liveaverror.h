#pragma once

#include <string>

extern "C" {
#include <libavutil/error.h>
}

// libav's text for an error code, for logs and error strings.
inline std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}
