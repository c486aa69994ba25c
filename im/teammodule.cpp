#include "teammodule.h"

namespace TeamModule {
void Init() {}
void Cleanup() {}
}  // namespace TeamModule
