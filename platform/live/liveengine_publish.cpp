// The stand-in SDK's publish carries real media: the running publish's pictures and microphone go to the
// media server named in service.ini.
#include "liveengine.h"

#include "livemediaurl.h"
#include "livepicturestages.h"
#include "log.h"

// A key set through SetMediaKey wins over the one from the login; while it is empty the login's
// key is used. The lock ends with the inner block, before MediaKey() is called. Callers must not
// hold m_mutex either, since it is not recursive.
std::string LiveEngine::PublishMediaKey() const {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_testMediaKey.empty()) return m_testMediaKey;
    }
    return MediaKey();
}

void LiveEngine::SetMediaKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_testMediaKey = key;
}

// Brings the running publisher in line with the engine's current state: it keeps, stops, replaces
// or creates one. Settings are copied under m_mutex and used after its release, because
// PublishMediaKey takes the same mutex. An empty m_publishStream is how a publish ends here: it
// differs from m_publisherStream, so the publisher is stopped and no new one is made.
void LiveEngine::UpdatePublisher() {
    std::string stream, userId, micDevice, base;
    bool video, micOn;
    LiveVideoEncoder::Settings encode;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stream = m_publishStream;
        userId = m_userId;
        // The node named for this publish wins over m_mediaServer, unless SetMediaServer's
        // override is in force.
        base = m_publishMedia.empty() || m_mediaServerOverridden ? m_mediaServer : m_publishMedia;
        // Pictures come only while the external capture device runs; without it the publish is sound only.
        video = m_factory && m_cameraOn;
        micOn = m_micOn;
        micDevice = m_micDevice;
        // A size counts only when both sides are positive; otherwise the encoder settings keep
        // their defaults.
        if (m_encodeWidth > 0 && m_encodeHeight > 0) {
            encode.width = m_encodeWidth;
            encode.height = m_encodeHeight;
        }
        encode.fps = m_videoFps;
        encode.bitrate = m_videoBitrate;
    }
    // A missing media server was logged when the SDK started.
    const std::string url = stream.empty() || base.empty() ? std::string()
                                                           : livemedia::StreamUrl(base, stream, userId, PublishMediaKey());
    // The stream set of an FLV stream is fixed at its start: the camera going on or off starts anew, and so
    // does a publish the live service sends to another node.
    if (m_publisher && (stream != m_publisherStream || video != m_publisherVideo || url != m_publisherUrl))
        StopPublisher();
    // Still the same stream, URL and kind of media: microphone and encode size are changed in
    // place. Frame rate and bitrate are read only when a publisher is created.
    if (m_publisher) {
        m_publisher->SetMic(micOn, micDevice);
        m_publisher->SetEncodeSize(encode.width, encode.height);
        return;
    }
    if (stream.empty() || base.empty()) return;
    if (url.empty()) {
        if (!m_noMediaLogged) {
            m_noMediaLogged = true;
            if (PublishMediaKey().empty())
                LogWrite(LOG_NOTE, "live sdk: no media key for this login, pictures and sound are not sent");
            else
                LogWrite(
                    LOG_ERROR,
                    "live sdk: no usable media server address (LiveMediaServer or user id), pictures and "
                    "sound are not sent");
        }
        return;
    }
    LivePublisher::Settings settings;
    settings.url = url;
    settings.video = video;
    settings.encode = encode;
    settings.micOn = micOn;
    settings.micDevice = micDevice;
    // Each publisher's handlers carry its own number, so a report still queued when it is replaced
    // can be told apart. If publisher 3 fails just as the camera switch creates 4, the late report
    // arrives with 3 and is dropped.
    unsigned long long generation = ++m_publisherGeneration;
    m_publisher = std::make_unique<LivePublisher>(settings, [this, generation](const std::string& reason) {
        m_thread.Post([this, generation, reason] { OnPublisherFailed(generation, reason, kLiveErrNetwork); });
    });
    m_publisher->SetMicFailureHandler([this, generation](const std::string& reason) {
        m_thread.Post(
            [this, generation, reason] { OnPublisherFailed(generation, reason, kLiveErrNoMicrophone); });
    });
    // Told to the application as the microphone's state: 1 gone (silence is sent), 0 back.
    m_publisher->SetMicGoneHandler([this, micDevice](bool gone) {
        const int state = gone ? 1 : 0;
        Deliver(0, "OnDeviceStateChanged", {micDevice, Num(state)},
                [micDevice, state](IZegoLiveCallback* callback) {
                    callback->OnDeviceStateChanged(micDevice.c_str(), state);
                });
    });
    m_publisher->SetStartedHandler([this, generation] { m_thread.Post([this, generation] { OnPublisherStarted(generation); }); });
    m_publisherStarted = false;
    m_publisherStream = stream;
    m_publisherUrl = url;
    m_publisherVideo = video;
    m_publisher->Start();
    // The sink gets a bare pointer while m_publisher keeps ownership, so StopPublisher has to take
    // it back before destroying the object.
    m_sink.SetPublisher(m_publisher.get());
    LogWrite(LOG_NOTE, "live sdk: sending stream %s to the media server (%s)", stream.c_str(),
             video ? "pictures and sound" : "sound only");
}

void LiveEngine::StopPublisher() {
    if (!m_publisher) return;
    // Detach first: SetPublisher waits for the mutex the sink holds during PushVideo, so once it
    // returns no frame is inside the publisher or can reach it. Resetting earlier would leave the
    // capture callback with a dangling pointer.
    m_sink.SetPublisher(nullptr);
    m_publisher->Stop();
    m_publisher.reset();
    const std::string stages = LivePictureStages::Take();
    if (!stages.empty()) {
        LogWrite(LOG_NOTE, "live sdk: the pictures' stages on this machine (p50/p95 ms): %s", stages.c_str());
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pictureStages = stages;
    }
    // m_pendingPublish is left alone, so when a publisher is restarted for the same stream before
    // it was accepted, the new one's start still reports the success.
    m_publisherStream.clear();
    m_publisherUrl.clear();
    m_publisherStarted = false;
}

void LiveEngine::OnPublisherStarted(unsigned long long generation) {
    if (!m_publisher || generation != m_publisherGeneration) return;
    m_publisherStarted = true;
    if (!m_pendingPublish.set || m_pendingPublish.stream != m_publisherStream) return;
    // Copied and cleared before delivery, so one granted publish is reported once. A later
    // restart, such as the camera going on, finds nothing pending and returns above.
    const PendingPublish pending = m_pendingPublish;
    m_pendingPublish = PendingPublish();
    LogWrite(LOG_NOTE, "live sdk: the media server took stream %s, the publish succeeded", pending.stream.c_str());
    DeliverPublishState(pending.delayMs, pending.channel, ZEGO::AV::kStateSuccess, pending.stream, pending.urls);
}

void LiveEngine::OnPublisherFailed(unsigned long long generation, const std::string& reason, int code) {
    if (!m_publisher || generation != m_publisherGeneration) return;
    // Stream and channel are copied up front because stopping the publisher clears
    // m_publisherStream, and both are needed for the report at the end. If the engine's publish is
    // by now another stream, this failure no longer concerns it.
    std::string stream = m_publisherStream, channel;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_publishStream != stream) return;
        channel = m_channel;
    }
    // Dropped before the stop, so that no success can follow the failure reported below.
    m_pendingPublish = PendingPublish();
    LogWrite(LOG_ERROR, "live sdk: stream %s %s (%s), the publish failed", stream.c_str(),
             code == kLiveErrNoMicrophone ? "has no sound" : "lost its media server", reason.c_str());
    // Reported as a failed publish: the application's retry publishes again.
    DoStopPublish();
    DeliverPublishState(0, channel, code, stream, {});
}
