#pragma once

#include <string>
#include <vector>

namespace kvos {

// Our connections to a PulseAudio server (ALSA's pulse plugin, in every process that opens sound) take no
// shared memory. PulseAudio hands a source's sound to a client in shared memory, and when the server dies
// while the plugin holds part of a block, libpulse's own thread waits for that memory for good, holding the
// lock the plugin's next read needs: a live microphone then comes back late and leaves two threads behind.
// Over the socket the sound costs a copy, some 170 kB a second for a stereo microphone.
//
// libpulse takes no setting for it but from its client configuration, so the process points
// PULSE_CLIENTCONFIG at a file of its own that includes what libpulse would otherwise have read, the user's
// server, cookie and the rest, and then turns shared memory off.

// What libpulse 16 reads of the environment to find its client configuration; null where unset.
struct PulseClientEnvironment {
    const char* clientConfig = nullptr;  // $PULSE_CLIENTCONFIG
    const char* configPath = nullptr;    // $PULSE_CONFIG_PATH
    const char* home = nullptr;          // $HOME (XDG_CONFIG_HOME is not looked at)
    std::string systemFile = "/etc/pulse/client.conf";
};

// The files libpulse would read, in its order: $PULSE_CLIENTCONFIG when set, even missing (then nothing is
// read); else $PULSE_CONFIG_PATH/client.conf when that is set, else ~/.pulse/client.conf or
// ~/.config/pulse/client.conf, the first that exists; else the system's. Then the *.conf of the chosen
// file's ".d" folder in name order.
std::vector<std::string> PulseClientConfigFiles(const PulseClientEnvironment& env);

// Writes our configuration for `env` into the folder `dir` under a name that stands for its content, so that
// a process never sees another's change under it. Its path; empty, with `why`, when it cannot be written or
// a file's name cannot be included.
std::string WritePulseClientConfig(const std::string& dir, const PulseClientEnvironment& env,
                                   std::string* why = nullptr);

// Points this process's libpulse at our configuration, in the runtime folder (RuntimeDir); one inherited
// from a parent of ours is kept. Where it cannot be written the process keeps libpulse's own (logged).
// Call first in main, before any thread starts: setenv is not safe while another thread reads the
// environment.
void UsePulseWithoutSharedMemory();

}  // namespace kvos
