#pragma once

#include <string>
#include <vector>

// What the stand-in live SDK remembers for tests and diagnostics.

// One call of the SDK's interface, with its arguments as text. Secrets are recorded by length only.
struct LiveCall {
    std::string function;
    std::vector<std::string> args;
};

// One callback delivered to the application's IZegoLiveCallback.
struct LiveCallback {
    std::string name;
    std::vector<std::string> args;
};

// One frame pushed into the external capture client.
struct LiveFrame {
    int width = 0;
    int height = 0;
    int length = 0;
    int strides[4] = {0, 0, 0, 0};
    int rotation = 0;
    int pixelFormat = 0;
    unsigned long long timestampMs = 0;
    unsigned int timeScale = 0;
    bool sizeMatches = false;  // length agrees with an I420 frame of that format
};

struct LiveDevice {
    std::string id;
    std::string name;
};

enum class LiveDeviceKind { AudioInput = 0, AudioOutput = 1, Video = 2 };

// Outcomes that tests can script.
enum class LiveOp { Login, Logout, Publish, Play };

// Failure codes of the stand-in and of the local live service (never 0 or 1, which are states).
enum LiveErrorCode {
    kLiveErrNetwork = 1001,
    kLiveErrNotLoggedIn = 1002,
    kLiveErrBadArgument = 1003,
    kLiveErrStreamNotFound = 1004,
    kLiveErrStreamTaken = 1005,
    kLiveErrAuth = 1006,
    kLiveErrBadRequest = 1007,
    kLiveErrStreamLost = 1008,    // the publisher vanished without stopping: it may come back
    kLiveErrNoMicrophone = 1009,  // a publish of sound only whose microphone cannot be opened
    kLiveErrScripted = 1099,
};

// A snapshot of the stand-in's own state.
struct LiveState {
    bool initialised = false;
    bool serviceMode = false;
    bool linkUp = false;
    int channelState = 0;  // 0 out, 1 joining, 2 in
    std::string channel;
    std::string userId;
    std::string publishStream;  // empty while nothing is published
    std::vector<std::string> plays;
    bool micOn = false;
    bool cameraOn = false;
    bool mixSystemPlayout = false;
    bool captureRunning = false;
    int playVolume = 0;
    long long keyframesAsked = 0;  // players that joined this process's publish and asked for a keyframe
    // What the players showed: pictures drawn in a view and the size of the last one.
    long long framesShown = 0;
    int shownWidth = 0;
    int shownHeight = 0;
    // Where the last publish's pictures spent their time here (LivePictureStages), empty before one ended.
    std::string pictureStages;
};
