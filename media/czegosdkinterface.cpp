#include "czegosdkinterface.h"

CZegoSDKInterface* g_pZegoSDK = nullptr;

// Placeholder until the live layer lands.
CZegoSDKInterface* CZegoSDKInterface::Instance() {
    static CZegoSDKInterface instance;
    return &instance;
}

bool CZegoSDKInterface::InitZego() { return true; }
