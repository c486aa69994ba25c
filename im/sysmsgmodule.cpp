#include "sysmsgmodule.h"

namespace SysMsgModule {
void Init() {}
void Cleanup() {}
}  // namespace SysMsgModule
