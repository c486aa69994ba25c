// The loader behind the stand-ins that lazystubs.sh writes: at the first call of any, the libraries are
// opened and every slot is pointed at its function; the call then goes on to it. A library or function
// that cannot be had ends the program with its name, as the dynamic linker would have at the start.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "log.h"

extern "C" {
extern void* kv_lazy_slots[];
extern const char* const kv_lazy_names[];
extern const char* const kv_lazy_libraries[];
void* kv_lazy_resolve(long index);
}

namespace {
[[noreturn]] void Fail(const char* what, const char* name) {
    LogWrite(LOG_ERROR, "%s %s: %s", what, name, dlerror());
    LogFlush();
    std::fprintf(stderr, "Vantrel: %s %s\n", what, name);
    std::abort();
}
}  // namespace

void* kv_lazy_resolve(long index) {
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        for (const char* const* library = kv_lazy_libraries; *library; ++library)
            if (!dlopen(*library, RTLD_NOW | RTLD_GLOBAL)) Fail("cannot load", *library);
        for (long i = 0; kv_lazy_names[i]; ++i)
            if (void* function = dlsym(RTLD_DEFAULT, kv_lazy_names[i]))
                __atomic_store_n(&kv_lazy_slots[i], function, __ATOMIC_RELEASE);
        LogWrite(LOG_DEBUG, "FFmpeg and libcurl loaded at their first use");
    });
    // A slot left as it was leads back here: the libraries lack that function.
    void* function = dlsym(RTLD_DEFAULT, kv_lazy_names[index]);
    if (!function) Fail("no function", kv_lazy_names[index]);
    return function;
}
