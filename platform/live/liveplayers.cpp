/*
 * Keeps one running LivePlayer per stream id, together with the views, speaker, volume and
 * handlers that a new play is built from. Start turns these settings into player options and
 * returns a serial, which the reach and end handlers receive along with the stream id. Stop,
 * StopAll and Forget first take players out of the shared map under the mutex, then join their
 * threads with it released.
 */
#include "liveplayers.h"

#include "livemediaurl.h"
#include "log.h"

LivePlayers::LivePlayers() = default;

LivePlayers::~LivePlayers() { StopAll(); }

void LivePlayers::SetEndHandler(EndHandler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onEnd = std::move(handler);
}

void LivePlayers::SetSizeHandler(SizeHandler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onSize = std::move(handler);
}

void LivePlayers::SetReachHandler(ReachHandler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onReach = std::move(handler);
}

void LivePlayers::SetView(int index, unsigned long window) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Remembered even when nothing plays at this index, so a later Start draws in this window.
    m_views[index] = window;
    // A widget's native window changes (full screen): the running play follows it.
    for (auto& running : m_running)
        if (running.second.index == index) running.second.player->SetView(window);
}

void LivePlayers::SetSpeaker(const std::string& pcmName) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Read only by Start: a running play keeps the device it was given.
    m_speaker = pcmName;
}

void LivePlayers::SetVolume(int volume) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_volume = volume;
    for (auto& running : m_running) running.second.player->SetVolume(volume);
}

unsigned long long LivePlayers::Start(const std::string& stream, int index, const std::string& base,
                                      const std::string& userId, const std::string& mediaKey) {
    // Comes before the lock because Stop takes the same non-recursive mutex. The old play
    // therefore ends even when the checks below return 0.
    Stop(stream);
    std::unique_lock<std::mutex> lock(m_mutex);
    // A missing media server was logged when the SDK started.
    if (base.empty()) return 0;
    if (mediaKey.empty()) {
        if (!m_toldNoKey)
            LogWrite(LOG_NOTE,
                     "live sdk: no media key for this channel login, pictures and sound are not played");
        m_toldNoKey = true;
        return 0;
    }
    const std::string url = livemedia::StreamUrl(base, stream, userId, mediaKey);
    if (url.empty()) {
        LogWrite(LOG_ERROR, "live sdk: no media address for stream %s, not played",
                 livemedia::IsSafeStreamId(stream) ? stream.c_str() : "(unsafe id)");
        return 0;
    }
    LivePlayer::Options options;
    options.url = url;
    auto view = m_views.find(index);
    // With no view set for the index the play starts with window 0, sound only, until SetView
    // gives it one.
    options.view = view == m_views.end() ? 0 : view->second;
    options.speaker = m_speaker;
    options.volume = m_volume;
    // The handler is copied into the play, so it runs without m_mutex, and replacing it later
    // affects only later plays.
    if (m_onSize)
        options.onSize = [onSize = m_onSize, stream](int width, int height) { onSize(stream, width, height); };
    const unsigned long long serial = ++m_serial;
    if (m_onReach) options.onReached = [onReach = m_onReach, stream, serial] { onReach(stream, serial); };
    EndHandler onEnd = m_onEnd;
    Running& running = m_running[stream];
    running.serial = serial;
    running.index = index;
    running.player = std::make_unique<LivePlayer>(options, m_stats, [onEnd, stream, serial](int code) {
        if (onEnd) onEnd(stream, serial, code);
    });
    // Started under the lock with its entry already in the map: a handler that fires at once may
    // see the serial before the caller does, and a Forget from another thread waits here, then
    // finds the entry.
    running.player->Start();
    return serial;
}

void LivePlayers::Stop(const std::string& stream) {
    std::unique_ptr<LivePlayer> player;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_running.find(stream);
        if (it == m_running.end()) return;
        player = std::move(it->second.player);
        m_running.erase(it);
    }
    // Joined outside the lock: the player's end handler may be waiting for it.
    player->Stop();
}

void LivePlayers::StopAll() {
    std::map<std::string, Running> running;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        running.swap(m_running);
    }
    for (auto& entry : running) entry.second.player->Stop();
}

bool LivePlayers::Forget(const std::string& stream, unsigned long long serial) {
    std::unique_ptr<LivePlayer> player;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_running.find(stream);
        // A late end report must not remove a newer play: if play 5 was replaced by play 6, Forget
        // with 5 returns false and 6 goes on.
        if (it == m_running.end() || it->second.serial != serial) return false;
        player = std::move(it->second.player);
        m_running.erase(it);
    }
    player->Stop();
    return true;
}
