#pragma once

// Team events; they come as nim_zelquor::TeamCallback::signal_TeamEventCallBack.
namespace TeamModule {
void Init();
void Cleanup();
}  // namespace TeamModule
