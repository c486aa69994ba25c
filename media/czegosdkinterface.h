#pragma once

// The one process-wide object through which the client talks to the live SDK.
class CZegoSDKInterface {
public:
    static CZegoSDKInterface* Instance();
    bool InitZego();
};

// Set by main to the object Instance returns; the media code and windows reach the wrapper through it.
extern CZegoSDKInterface* g_pZegoSDK;
