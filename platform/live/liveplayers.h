#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "liveplayer.h"

// The engine's running plays: one LivePlayer per stream, the views the application set by index, the
// speaker and the play volume. Safe from any thread; the end handler runs on a player's thread.
class LivePlayers {
public:
    // (stream, serial, code): the player of that serial ended by itself.
    using EndHandler = std::function<void(const std::string&, unsigned long long, int)>;

    LivePlayers();
    ~LivePlayers();

    void SetEndHandler(EndHandler handler);
    // (stream, width, height): a play drew its first picture, or one of a new size (the player's thread).
    using SizeHandler = std::function<void(const std::string&, int, int)>;
    void SetSizeHandler(SizeHandler handler);
    // (stream, serial): the media server took the connection of the player of that serial (its thread).
    using ReachHandler = std::function<void(const std::string&, unsigned long long)>;
    void SetReachHandler(ReachHandler handler);
    void SetView(int index, unsigned long window);
    void SetSpeaker(const std::string& pcmName);
    void SetVolume(int volume);

    // Plays `stream` from the media server `base` into the view of `index`. Without a media server or a
    // media key nothing is pulled: the play stays state-only. The player's serial, 0 when none started.
    unsigned long long Start(const std::string& stream, int index, const std::string& base,
                             const std::string& userId, const std::string& mediaKey);
    void Stop(const std::string& stream);
    void StopAll();
    // True when the player of `serial` was still the stream's: it is then forgotten.
    bool Forget(const std::string& stream, unsigned long long serial);

    const std::shared_ptr<LivePlayerStats>& Stats() const { return m_stats; }

private:
    struct Running {
        unsigned long long serial = 0;
        int index = 0;
        std::unique_ptr<LivePlayer> player;
    };

    std::mutex m_mutex;
    EndHandler m_onEnd;
    SizeHandler m_onSize;
    ReachHandler m_onReach;
    std::map<int, unsigned long> m_views;
    std::string m_speaker;
    int m_volume = 100;
    std::map<std::string, Running> m_running;
    unsigned long long m_serial = 0;
    bool m_toldNoKey = false;
    std::shared_ptr<LivePlayerStats> m_stats = std::make_shared<LivePlayerStats>();
};
