#pragma once

#include <vector>

#include "liverecords.h"

// The devices of this machine as the SDK lists them: microphones, speakers and cameras from platform/os's
// enumerators (the ones the device catalogue asks), named as there, each with the id that opens it.
class LiveSystemDevices {
public:
    static std::vector<LiveDevice> List(LiveDeviceKind kind);
};
