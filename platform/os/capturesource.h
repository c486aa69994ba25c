#pragma once

#include <string>

namespace kvos {

// What this process's sound captures record, as the desktop's sound server (PulseAudio, or PipeWire's
// PulseAudio interface, which also lists the streams of PipeWire's own ALSA plugin) says. A server may move
// a capture to another source when its microphone goes (a headset pulled out): to the speaker's monitor,
// whose sound is the class played back, not the user.
struct CaptureSource {
    enum Kind {
        Unknown,     // no server answered, or it lists no capture of ours
        Microphone,  // a capture of ours records a source that is no monitor
        NotMicrophone
    };
    Kind kind = Unknown;
    std::string name;  // the source's name, when known
    std::string why;   // Unknown: why
};

// Asks the server, waiting at most boundMs for it (a server that hangs): call on a thread that may wait.
CaptureSource OwnCaptureSource(int boundMs);

}  // namespace kvos
