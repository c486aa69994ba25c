#include "sessionmodule.h"

namespace SessionModule {
void Init() {}
void Cleanup() {}
}  // namespace SessionModule
