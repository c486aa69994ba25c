#pragma once

// A publishing wrapper with external capture on and a device holding a counting client, as during a class
// or a share: what the converter benchmarks push frames into.
#include <benchmark/benchmark.h>

#include "capturefactoryimpl.h"
#include "czegosdkinterface.h"

// Stands in for the SDK's capture client: counts the frames and does nothing with them.
class CountingClient : public AVE::VideoCaptureDevice::Client {
public:
    void OnError(const char*) override {}
    void Destroy() override {}
    void OnIncomingCapturedData(const char* data, int, const AVE::VideoCaptureFormat&, unsigned long long,
                                unsigned int) override {
        benchmark::DoNotOptimize(data);
        ++frames;
    }
    long long frames = 0;
};

struct Publishing {
    CaptureFactoryImpl factory;
    CountingClient client;
    AVE::VideoCaptureDevice* device;
    Publishing() {
        CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
        sdk->SetExternalCaptureActive(true);
        sdk->OnPublishStateUpdate("bench", "1", 0, "release-1", ZEGO::AV::ZegoStreamInfo{});
        device = factory.Create("bench");
        device->StartCapture(&client);
    }
    ~Publishing() {
        device->StopCapture();
        factory.Destroy(device);
    }
};
