#pragma once

// Placeholder until this IM area is built.
namespace SysMsgModule {
void Init();
void Cleanup();
}  // namespace SysMsgModule
