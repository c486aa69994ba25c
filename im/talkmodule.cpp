#include "talkmodule.h"

namespace TalkModule {
void Init() {}
void Cleanup() {}
}  // namespace TalkModule
