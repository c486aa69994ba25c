#pragma once

// Placeholder until this IM area is built.
namespace TalkModule {
void Init();
void Cleanup();
}  // namespace TalkModule
