#pragma once

// Placeholder until this IM area is built.
namespace TeamModule {
void Init();
void Cleanup();
}  // namespace TeamModule
