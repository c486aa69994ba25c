#include "alsamixer.h"
#include "threadstart.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "alsaerrorlog.h"
#include "log.h"

namespace kvos {

namespace {

const int kReattachMs = 3000;
// How often PipeWire's own control is checked for its server while it reports nothing.
const int kProbeMs = 3000;

// How long a check waits for the control to open; one that does not is left behind and counts as its
// server gone.
const int kProbeBoundMs = 5000;

// Whether the control `name` opens afresh, on a thread of its own, so that the watch never waits without
// bound inside a plugin.
bool ControlOpens(const std::string& name) {
    struct Probe {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        bool opened = false;
    };
    auto probe = std::make_shared<Probe>();
    StartThread([probe, name] {
        snd_ctl_t* ctl = nullptr;
        const bool opened = snd_ctl_open(&ctl, name.c_str(), SND_CTL_NONBLOCK) >= 0;
        if (opened) snd_ctl_close(ctl);
        std::lock_guard<std::mutex> lock(probe->mutex);
        probe->done = true;
        probe->opened = opened;
        probe->finished.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(probe->mutex);
    return probe->finished.wait_for(lock, std::chrono::milliseconds(kProbeBoundMs), [&] {
        return probe->done;
    }) && probe->opened;
}

// The plugin type of a control's definition ("hw", "pulse", "pipewire", ...); empty when unknown.
std::string ControlType(const std::string& name) {
    snd_config_t* definition = nullptr;
    if (snd_config_update() < 0 ||
        snd_config_search_definition(snd_config, "ctl", name.c_str(), &definition) < 0)
        return {};
    std::string type;
    snd_config_t* node = nullptr;
    const char* value = nullptr;
    if (snd_config_search(definition, "type", &node) >= 0 && snd_config_get_string(node, &value) >= 0)
        type = value;
    snd_config_delete(definition);
    return type;
}

class AlsaMixer : public Mixer {
public:
    ~AlsaMixer() override { close(); }

    bool open(const std::string& pcmName, int card, Direction direction) override {
        close();
        m_direction = direction;
        RouteAlsaErrorsToLog();
        m_device = pcmName.empty() ? "default" : pcmName;
        m_card = card;
        std::string error;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!attachControl(&error)) {
                m_error = error;
                return false;
            }
        }
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wake < 0) {
            release();
            return fail("cannot watch the mixer of \"" + m_device + "\"");
        }
        m_watch = StartThread([this] { watch(); });
        std::lock_guard<std::mutex> lock(m_lock);
        m_error.clear();
        return true;
    }

    void close() override {
        if (m_watch.joinable()) {
            m_quit = true;
            wake();
            m_watch.join();
        }
        m_quit = false;
        if (m_wake >= 0) ::close(m_wake);
        m_wake = -1;
        release();
    }

    bool isOpen() const override {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_mixer != nullptr;
    }

    int volume() const override {
        int percent;
        bool muted;
        current(&percent, &muted);
        return percent;
    }

    bool muted() const override {
        int percent;
        bool muted;
        current(&percent, &muted);
        return muted;
    }

    bool setVolume(int percent) override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_element || m_suspect) {
            m_error = "the volume control is gone until its sound server is back";
            return false;
        }
        const long raw = percentToRaw(percent, m_min, m_max);
        const int rc = m_direction == Capture ? snd_mixer_selem_set_capture_volume_all(m_element, raw)
                                              : snd_mixer_selem_set_playback_volume_all(m_element, raw);
        if (rc < 0) {
            m_error = std::string("cannot set the volume: ") + snd_strerror(rc);
            // PipeWire's control refuses a setting once its server is gone, then takes the next ones as
            // if nothing happened and reports nothing: the watch attaches it again.
            m_suspect = true;
            wake();
            return false;
        }
        return true;
    }

    void setChangeHandler(ChangeHandler handler) override {
        std::lock_guard<std::mutex> lock(m_handlerLock);
        m_handler = std::move(handler);
    }

    std::string lastError() const override {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_error;
    }

private:
    bool fail(const std::string& error) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_error = error;
        return false;
    }

    void wake() {
        const uint64_t one = 1;
        if (m_wake >= 0) (void)!::write(m_wake, &one, sizeof one);
    }

    void release() {
        std::lock_guard<std::mutex> lock(m_lock);
        detach();
    }

    // Under m_lock.
    void detach() {
        if (m_mixer) snd_mixer_close(m_mixer);
        m_mixer = nullptr;
        m_element = nullptr;
        m_suspect = false;
    }

    // Opens and loads the control of m_device (m_card) and reads its state. Under m_lock; on failure
    // nothing stays open and `error` says why.
    bool attachControl(std::string* error) {
        int rc = snd_mixer_open(&m_mixer, 0);
        if (rc < 0) {
            m_mixer = nullptr;
            *error = "cannot open the mixer of \"" + m_device + "\": " + snd_strerror(rc);
            return false;
        }
        const std::string control = attach(m_device, m_card);
        // PipeWire's own control goes on answering for a server that is gone; the pulse plugin's reports it,
        // and a check that connects anew every few seconds would only cost it.
        m_probe = !control.empty() && control == m_device && ControlType(control) == "pipewire";
        if (control.empty()) {
            detach();
            *error = "sound device \"" + m_device + "\" has no volume control";
            return false;
        }
        if ((rc = snd_mixer_selem_register(m_mixer, nullptr, nullptr)) < 0 ||
            (rc = snd_mixer_load(m_mixer)) < 0) {
            detach();
            *error = "cannot load the mixer of \"" + m_device + "\" (" + control + "): " + snd_strerror(rc);
            return false;
        }
        m_control = control;
        m_element = findElement();
        if (!m_element) {
            detach();
            *error = "sound device \"" + m_device + "\" has no " +
                     (m_direction == Capture ? "capture" : "playback") + " volume control";
            return false;
        }
        if (m_direction == Capture)
            snd_mixer_selem_get_capture_volume_range(m_element, &m_min, &m_max);
        else
            snd_mixer_selem_get_playback_volume_range(m_element, &m_min, &m_max);
        readState(&m_volume, &m_muted);
        return true;
    }

    // The control behind a device: its card's when the device has one; else the control of the same name
    // (a sound server's plugin, "default" or "pulse", has one); else the card its name gives ("CARD=...").
    // Returns the control's name, empty when there is none.
    std::string attach(const std::string& device, int card) {
        if (card < 0 && snd_mixer_attach(m_mixer, device.c_str()) >= 0) return device;
        if (card < 0) card = CardOfName(device);
        if (card < 0) return {};
        const std::string control = "hw:" + std::to_string(card);
        return snd_mixer_attach(m_mixer, control.c_str()) >= 0 ? control : std::string();
    }

    // "plughw:CARD=PCH,DEV=0" -> the index of card PCH; "hw:1,0" -> 1; -1 when the name gives no card.
    static int CardOfName(const std::string& device) {
        std::string card;
        const size_t named = device.find("CARD=");
        const size_t colon = device.find(':');
        if (named != std::string::npos)
            card = device.substr(named + 5);
        else if (colon != std::string::npos &&
                 (device.compare(0, colon, "hw") == 0 || device.compare(0, colon, "plughw") == 0))
            card = device.substr(colon + 1);
        else
            return -1;
        card = card.substr(0, card.find(','));
        if (card.empty()) return -1;
        return snd_card_get_index(card.c_str());
    }

    snd_mixer_elem_t* findElement() const {
        const char* wanted[] = {m_direction == Capture ? "Capture" : "Master",
                                m_direction == Capture ? nullptr : "PCM"};
        for (const char* name : wanted) {
            if (!name) continue;
            for (snd_mixer_elem_t* e = snd_mixer_first_elem(m_mixer); e; e = snd_mixer_elem_next(e)) {
                if (!snd_mixer_selem_is_active(e) || std::string(snd_mixer_selem_get_name(e)) != name)
                    continue;
                if (m_direction == Capture ? snd_mixer_selem_has_capture_volume(e)
                                           : snd_mixer_selem_has_playback_volume(e))
                    return e;
            }
        }
        if (m_direction == Capture) {
            for (snd_mixer_elem_t* e = snd_mixer_first_elem(m_mixer); e; e = snd_mixer_elem_next(e))
                if (snd_mixer_selem_is_active(e) && snd_mixer_selem_has_capture_volume(e)) return e;
        }
        return nullptr;
    }

    // Read from the element, which holds our own setting at once; the watch reports others' changes.
    void current(int* percent, bool* muted) const {
        std::lock_guard<std::mutex> lock(m_lock);
        *percent = m_volume;
        *muted = m_muted;
        if (m_element) readState(percent, muted);
    }

    // Under m_lock (or before the watch starts).
    void readState(int* percent, bool* muted) const {
        long raw = m_min;
        int on = 1;
        if (m_direction == Capture) {
            snd_mixer_selem_get_capture_volume(m_element, SND_MIXER_SCHN_FRONT_LEFT, &raw);
            if (snd_mixer_selem_has_capture_switch(m_element))
                snd_mixer_selem_get_capture_switch(m_element, SND_MIXER_SCHN_FRONT_LEFT, &on);
        } else {
            snd_mixer_selem_get_playback_volume(m_element, SND_MIXER_SCHN_FRONT_LEFT, &raw);
            if (snd_mixer_selem_has_playback_switch(m_element))
                snd_mixer_selem_get_playback_switch(m_element, SND_MIXER_SCHN_FRONT_LEFT, &on);
        }
        *percent = rawToPercent(raw, m_min, m_max);
        *muted = !on;
    }

    // Reports changes; a control that goes (its sound server stopped or restarted) is attached again every
    // few seconds, and its state once back is reported as a change, so that followers catch up.
    void watch() {
        using Clock = std::chrono::steady_clock;
        std::vector<pollfd> fds;
        bool lost = false;
        auto nextProbe = Clock::now() + std::chrono::milliseconds(kProbeMs);
        for (;;) {
            bool probe;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                const int count = m_mixer ? snd_mixer_poll_descriptors_count(m_mixer) : 0;
                fds.assign(size_t(std::max(count, 0)) + 1, pollfd{});
                if (count > 0) snd_mixer_poll_descriptors(m_mixer, fds.data() + 1, unsigned(count));
                probe = m_probe;
            }
            fds[0] = pollfd{m_wake, POLLIN, 0};
            int timeoutMs = -1;
            if (lost) {
                timeoutMs = kReattachMs;
            } else if (probe) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(nextProbe - Clock::now());
                timeoutMs = int(std::max<long long>(left.count(), 0));
            }
            const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
            if (ready < 0 && errno != EINTR) break;
            if (fds[0].revents) {
                uint64_t count;
                (void)!::read(m_wake, &count, sizeof count);
                if (m_quit) break;
            }
            // A control opened afresh cannot answer for a server that is gone.
            bool unanswered = false;
            if (!lost && probe && Clock::now() >= nextProbe) {
                nextProbe = Clock::now() + std::chrono::milliseconds(kProbeMs);
                unanswered = !ControlOpens(m_control);
            }
            int percent;
            bool muted;
            bool changed;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (lost) {
                    std::string error;
                    if (!attachControl(&error)) continue;
                    lost = false;
                    nextProbe = Clock::now() + std::chrono::milliseconds(kProbeMs);
                    LogWrite(LOG_NOTE, "audio: the %s volume of \"%s\" is back",
                             m_direction == Capture ? "capture" : "playback", m_device.c_str());
                    changed = true;
                } else {
                    unsigned short revents = 0;
                    snd_mixer_poll_descriptors_revents(m_mixer, fds.data() + 1, unsigned(fds.size() - 1),
                                                       &revents);
                    if (unanswered || m_suspect || (revents & (POLLERR | POLLNVAL | POLLHUP)) ||
                        (revents && snd_mixer_handle_events(m_mixer) < 0)) {
                        LogWrite(LOG_ERROR, "audio: the %s volume of \"%s\" is gone, trying again every %d s",
                                 m_direction == Capture ? "capture" : "playback", m_device.c_str(),
                                 kReattachMs / 1000);
                        detach();
                        lost = true;
                        continue;
                    }
                    int before = m_volume;
                    bool wasMuted = m_muted;
                    readState(&m_volume, &m_muted);
                    changed = before != m_volume || wasMuted != m_muted;
                }
                percent = m_volume;
                muted = m_muted;
            }
            if (!changed) continue;
            std::lock_guard<std::mutex> lock(m_handlerLock);
            if (m_handler) m_handler(percent, muted);
        }
    }

    mutable std::mutex m_lock;  // the mixer handle and the last state
    std::atomic<bool> m_quit{false};
    std::mutex m_handlerLock;
    Direction m_direction = Capture;
    std::string m_device;
    int m_card = -1;
    snd_mixer_t* m_mixer = nullptr;
    snd_mixer_elem_t* m_element = nullptr;
    std::string m_control;   // the name the control was attached by
    bool m_probe = false;    // PipeWire's own control, checked for its server
    bool m_suspect = false;  // a setting was refused: the control is attached again
    long m_min = 0, m_max = 0;
    int m_volume = 0;
    bool m_muted = false;
    int m_wake = -1;
    std::thread m_watch;
    ChangeHandler m_handler;
    std::string m_error;
};

}  // namespace

std::unique_ptr<Mixer> AlsaMixerFactory::createMixer() { return std::make_unique<AlsaMixer>(); }

}  // namespace kvos
