// The loader behind the stand-ins that lazystubs.sh writes: at the first call of a library's function, that
// library is opened and the slots of its functions are pointed at them; the call then goes on. A library or
// function that cannot be had ends the program with its name, as the dynamic linker would have at the start.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "log.h"

extern "C" {
extern void* kv_lazy_slots[];
extern const char* const kv_lazy_names[];
extern const int kv_lazy_library_of[];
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
    static std::mutex mutex;
    static std::map<int, void*> opened;
    const int library = kv_lazy_library_of[index];
    std::lock_guard<std::mutex> lock(mutex);
    void*& handle = opened[library];
    if (!handle) {
        handle = dlopen(kv_lazy_libraries[library], RTLD_NOW | RTLD_GLOBAL);
        if (!handle) Fail("cannot load", kv_lazy_libraries[library]);
        for (long i = 0; kv_lazy_names[i]; ++i)
            if (kv_lazy_library_of[i] == library)
                if (void* function = dlsym(handle, kv_lazy_names[i]))
                    __atomic_store_n(&kv_lazy_slots[i], function, __ATOMIC_RELEASE);
        LogWrite(LOG_DEBUG, "%s loaded at the first call of one of its functions",
                 kv_lazy_libraries[library]);
    }
    // A slot left as it was leads back here: the library lacks that function.
    void* function = dlsym(handle, kv_lazy_names[index]);
    if (!function) Fail("no function", kv_lazy_names[index]);
    return function;
}
