#include "alsaerrorlog.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "log.h"

namespace kvos {

namespace {
// Distinct lines remembered; beyond it ALSA's errors are dropped, said once.
const size_t kMostLines = 256;

std::mutex g_lock;
std::set<std::string>* g_seen = nullptr;

void Handler(const char*, int, const char* function, int err, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    std::string logged = text;
    if (err != 0) logged += std::string(": ") + snd_strerror(err);
    if (function && *function) logged += std::string(" (") + function + ")";
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_seen->size() > kMostLines || !g_seen->insert(logged).second) return;
    if (g_seen->size() > kMostLines)
        LogWrite(LOG_NOTE, "audio: ALSA: too many different errors, the rest are not logged");
    else
        LogWrite(LOG_NOTE, "audio: ALSA: %s", logged.c_str());
}
}  // namespace

void RouteAlsaErrorsToLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Never freed: ALSA may call the handler from any thread until the process ends.
        g_seen = new std::set<std::string>;
        snd_lib_error_set_handler(&Handler);
    });
}

}  // namespace kvos
