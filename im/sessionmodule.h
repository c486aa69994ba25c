#pragma once

// Placeholder until this IM area is built.
namespace SessionModule {
void Init();
void Cleanup();
}  // namespace SessionModule
