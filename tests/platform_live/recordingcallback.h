/*
 * Turns the callbacks of the live SDK into a list of Event records that a test can read from its
 * own thread. The recording handlers build an Event through make(), which stamps the calling
 * thread, and push() appends it under the mutex. Readers get copies, so they can go through them
 * while further callbacks arrive. Handlers with an empty body leave no trace in the list.
 */
#pragma once

#include <QThread>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "izegolivecallback.h"

// Records what the stand-in SDK calls back, with the thread it called on.
class RecordingCallback : public ZEGO::AV::IZegoLiveCallback {
public:
    struct Event {
        std::string name;
        std::string channel;
        std::string stream;
        // What it holds depends on the event: the code of a login or logout, the state of a
        // publish or play update, the quality of a quality report, and 0 for the others.
        int code = 0;
        std::vector<std::string> urls;  // rtmp, flv, hls (first of each, "" when none); counts in `counts`
        std::vector<unsigned int> counts;
        std::thread::id thread;
    };

    std::vector<Event> events() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // Filters a snapshot in order of arrival. It must not lock m_mutex itself, because events()
    // does so and std::mutex is not recursive.
    std::vector<Event> named(const std::string& name) const {
        std::vector<Event> out;
        for (const Event& e : events())
            if (e.name == name) out.push_back(e);
        return out;
    }
    int count(const std::string& name) const { return static_cast<int>(named(name).size()); }
    // Also erases events that came in after the last read, so call it before the step to be
    // observed.
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }

    void OnLoginChannel(const char*, const char* channel, int code) override {
        add("login", channel, "", code);
    }
    void OnLogoutChannel(const char*, const char* channel, int code) override {
        add("logout", channel, "", code);
    }
    void OnPublishStateUpdate(const char*, const char* channel, int state, const char* stream,
                              const ZEGO::AV::ZegoStreamInfo& info) override {
        Event e = make("publish", channel, stream, state);
        // The first address is read only when its count is not zero. Counts of 1, 0 and 1 leave ""
        // in the middle place.
        e.urls = {info.uiRtmpURLCount ? info.arrRtmpURLs[0] : "",
                  info.uiFlvURLCount ? info.arrFlvURLs[0] : "", info.uiHlsURLCount ? info.arrHlsURLs[0] : ""};
        e.counts = {info.uiRtmpURLCount, info.uiFlvURLCount, info.uiHlsURLCount};
        push(e);
    }
    void OnPlayStateUpdate(const char*, const char* channel, int state, const char* stream) override {
        add("play", channel, stream, state);
    }
    void OnPlayQuality(const char* stream, int quality, double, double) override {
        add("playQuality", "", stream, quality);
    }
    void OnPublishQuality(const char* stream, int quality, double, double) override {
        add("publishQuality", "", stream, quality);
    }
    void OnChannelUserUpdate(const char*, const char* const*, int) override {}
    void OnKickOut(const char*, int) override {}
    void OnDisconnect(const char* channel) override { add("disconnect", channel, "", 0); }
    void OnReconnect(const char* channel, int) override { add("reconnect", channel, "", 0); }
    void OnStreamUpdated(const char* channel, int type, const char* stream, const char*) override {
        // Type 0 means added; any other value is recorded as removed.
        add(type == 0 ? "streamAdded" : "streamRemoved", channel, stream, 0);
    }
    void OnVideoSizeChanged(const char*, int, int) override {}
    void OnCaptureVideoSizeChanged(int, int, int) override {}
    void OnDeviceStateChanged(const char*, int) override {}
    void OnPlayVolumeUpdate(const char*, float) override {}
    void OnMixStreamUpdate(const char*, int, const char*) override {}
    void OnRecvBroadcastMessage(const char*, const char*, const char*, int) override {}
    void OnEngineStopped() override {}

private:
    static Event make(const char* name, const char* channel, const char* stream, int code) {
        Event e;
        e.name = name;
        // A std::string must not be built from a null pointer, so null becomes "".
        e.channel = channel ? channel : "";
        e.stream = stream ? stream : "";
        e.code = code;
        // Has to be taken inside the callback itself, or it would name the wrong thread.
        e.thread = std::this_thread::get_id();
        return e;
    }
    void add(const char* name, const char* channel, const char* stream, int code) {
        push(make(name, channel, stream, code));
    }
    void push(const Event& e) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};
