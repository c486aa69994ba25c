#include "alsamixer.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "alsaerrorlog.h"
#include "librarythread.h"
#include "log.h"

namespace kvos {

namespace {

const int kReattachMs = 3000;
// How often a sound server's control is checked against one opened afresh.
const int kProbeMs = 3000;

// How long a check waits for the fresh control; one that does not answer in time is left behind, and no
// other starts until it returns.
const int kProbeBoundMs = 5000;

// How long a caller waits for the watch to attach the control, and to end.
const int kOpenBoundMs = 5000;
const int kCloseBoundMs = 3000;

// The plugin type of a control's definition ("hw", "pulse", "pipewire", ...); empty when unknown.
std::string ControlType(const std::string& name) {
    // The configuration's top through a reference, not the library's global, which another thread's
    // update may free under us.
    snd_config_t* top = nullptr;
    if (snd_config_update_ref(&top) < 0) return {};
    snd_config_t* definition = nullptr;
    const int found = snd_config_search_definition(top, "ctl", name.c_str(), &definition);
    snd_config_unref(top);
    if (found < 0) return {};
    std::string type;
    snd_config_t* node = nullptr;
    const char* value = nullptr;
    if (snd_config_search(definition, "type", &node) >= 0 && snd_config_get_string(node, &value) >= 0)
        type = value;
    snd_config_delete(definition);
    return type;
}

const char* DirectionName(Mixer::Direction direction) {
    return direction == Mixer::Capture ? "capture" : "playback";
}

// A simple-mixer control opened by name (or by its device's card) and its element of one direction.
class Control {
public:
    explicit Control(Mixer::Direction direction) : m_direction(direction) {}
    ~Control() { close(); }
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    void close() {
        if (m_mixer) snd_mixer_close(m_mixer);
        m_mixer = nullptr;
        m_element = nullptr;
    }

    // Opens and loads the control of `device` (`card`). Its name is name(); on failure nothing stays open
    // and `error` says why.
    bool open(const std::string& device, int card, std::string* error) {
        close();
        int rc = snd_mixer_open(&m_mixer, 0);
        if (rc < 0) {
            m_mixer = nullptr;
            *error = "cannot open the mixer of \"" + device + "\": " + snd_strerror(rc);
            return false;
        }
        m_name = attach(device, card);
        if (m_name.empty()) {
            close();
            *error = "sound device \"" + device + "\" has no volume control";
            return false;
        }
        if ((rc = snd_mixer_selem_register(m_mixer, nullptr, nullptr)) < 0 ||
            (rc = snd_mixer_load(m_mixer)) < 0) {
            close();
            *error = "cannot load the mixer of \"" + device + "\" (" + m_name + "): " + snd_strerror(rc);
            return false;
        }
        m_element = findElement();
        if (!m_element) {
            close();
            *error =
                "sound device \"" + device + "\" has no " + DirectionName(m_direction) + " volume control";
            return false;
        }
        if (m_direction == Mixer::Capture)
            snd_mixer_selem_get_capture_volume_range(m_element, &m_min, &m_max);
        else
            snd_mixer_selem_get_playback_volume_range(m_element, &m_min, &m_max);
        return true;
    }

    void read(int* percent, bool* muted) const {
        long raw = m_min;
        int on = 1;
        if (m_direction == Mixer::Capture) {
            snd_mixer_selem_get_capture_volume(m_element, SND_MIXER_SCHN_FRONT_LEFT, &raw);
            if (snd_mixer_selem_has_capture_switch(m_element))
                snd_mixer_selem_get_capture_switch(m_element, SND_MIXER_SCHN_FRONT_LEFT, &on);
        } else {
            snd_mixer_selem_get_playback_volume(m_element, SND_MIXER_SCHN_FRONT_LEFT, &raw);
            if (snd_mixer_selem_has_playback_switch(m_element))
                snd_mixer_selem_get_playback_switch(m_element, SND_MIXER_SCHN_FRONT_LEFT, &on);
        }
        *percent = Mixer::rawToPercent(raw, m_min, m_max);
        *muted = !on;
    }

    snd_mixer_t* mixer() const { return m_mixer; }
    snd_mixer_elem_t* element() const { return m_element; }
    const std::string& name() const { return m_name; }
    long min() const { return m_min; }
    long max() const { return m_max; }

private:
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
        const bool capture = m_direction == Mixer::Capture;
        const char* wanted[] = {capture ? "Capture" : "Master", capture ? nullptr : "PCM"};
        for (const char* name : wanted) {
            if (!name) continue;
            for (snd_mixer_elem_t* e = snd_mixer_first_elem(m_mixer); e; e = snd_mixer_elem_next(e)) {
                if (!snd_mixer_selem_is_active(e) || std::string(snd_mixer_selem_get_name(e)) != name)
                    continue;
                if (capture ? snd_mixer_selem_has_capture_volume(e) : snd_mixer_selem_has_playback_volume(e))
                    return e;
            }
        }
        if (capture) {
            for (snd_mixer_elem_t* e = snd_mixer_first_elem(m_mixer); e; e = snd_mixer_elem_next(e))
                if (snd_mixer_selem_is_active(e) && snd_mixer_selem_has_capture_volume(e)) return e;
        }
        return nullptr;
    }

    const Mixer::Direction m_direction;
    snd_mixer_t* m_mixer = nullptr;
    snd_mixer_elem_t* m_element = nullptr;
    std::string m_name;
    long m_min = 0, m_max = 0;
};

// What a control opened afresh reads: `answered` false when it did not open, or not in time.
struct Reading {
    bool answered = false;
    int volume = 0;
    bool muted = false;
};

// Opens a control afresh, and reads it when `read`, on a thread of its own, so that the watch never waits
// without bound inside a plugin. While one such thread sits in a hung server, no other is started.
class FreshReader {
public:
    Reading check(const std::string& name, Mixer::Direction direction, bool read) {
        if (LibraryThread::sitting(kCheckWhat, name)) return {};
        if (!m_thread || m_thread->gaveUp()) m_thread = std::make_unique<LibraryThread>(kCheckWhat, name);
        m_thread->rename(name);
        auto reading = std::make_shared<Reading>();
        const bool answered = m_thread->call(
            [reading, name, direction, read] {
                if (read) {
                    Control control(direction);
                    std::string error;
                    reading->answered = control.open(name, -1, &error);
                    if (reading->answered) control.read(&reading->volume, &reading->muted);
                } else {
                    snd_ctl_t* ctl = nullptr;
                    reading->answered = snd_ctl_open(&ctl, name.c_str(), SND_CTL_NONBLOCK) >= 0;
                    if (reading->answered) snd_ctl_close(ctl);
                }
            },
            kProbeBoundMs);
        return answered ? *reading : Reading{};
    }

private:
    static constexpr const char* kCheckWhat = "volume check";
    std::unique_ptr<LibraryThread> m_thread;
};

// What a mixer shares with its watch thread. The lock is never held across a library call, so a caller
// never waits on a plugin; a thread left behind in one keeps this alive until it returns.
struct Shared {
    ~Shared() {
        if (wake >= 0) ::close(wake);
    }
    void wakeWatch() const {
        const uint64_t one = 1;
        if (wake >= 0) (void)!::write(wake, &one, sizeof one);
    }

    int wake = -1;
    std::atomic<bool> quit{false};

    std::mutex lock;
    std::condition_variable changed;
    bool started = false;  // the first attach is done, either way
    bool attached = false;
    bool refused = false;  // a setting was refused: the control is attached again
    int pending = -1;      // a setting the watch has yet to make; the latest wins
    // The volume the caller wants, -1 while it has set none: its last setting, or a change made elsewhere
    // since. A control attached again (its server back, or on another device) is set to it.
    int wanted = -1;
    int volume = 0;
    bool muted = false;
    std::string error;

    std::mutex handlerLock;
    Mixer::ChangeHandler handler;
};

// The watch thread: it alone opens, reads and sets the control. It reports changes; a control that goes
// (its sound server stopped or restarted) is attached again every few seconds, and its state once back is
// reported as a change, so that followers catch up.
class Watch {
public:
    Watch(std::shared_ptr<Shared> shared, std::string device, int card, Mixer::Direction direction)
        : m_shared(std::move(shared)),
          m_device(std::move(device)),
          m_card(card),
          m_direction(direction),
          m_control(direction) {}

    void run() {
        std::string error;
        const bool attached = attachControl(&error);
        {
            std::lock_guard<std::mutex> lock(m_shared->lock);
            m_shared->started = true;
            if (attached) {
                m_shared->attached = true;
                m_shared->volume = m_volume;
                m_shared->muted = m_muted;
            } else {
                m_shared->error = error;
            }
            m_shared->changed.notify_all();
        }
        if (attached) loop();
        m_control.close();
        std::lock_guard<std::mutex> lock(m_shared->lock);
        m_shared->attached = false;
    }

private:
    enum Check { NoCheck, GoneCheck, DeviceCheck };

    // Opens the control of m_device (m_card) and reads its state; on failure `error` says why.
    bool attachControl(std::string* error) {
        if (!m_control.open(m_device, m_card, error)) return false;
        // A sound server's control binds the server's devices as they are when it opens: the pulse plugin's
        // stays with a default source that is replaced (a restarted PipeWire offers a stand-in until its
        // session manager has made the devices) and says nothing. PipeWire's own follows its defaults but
        // goes on answering for a server that is gone. Either is checked against a control opened afresh.
        m_check = NoCheck;
        if (m_control.name() == m_device) {
            const std::string type = ControlType(m_device);
            m_check = type == "pipewire" ? GoneCheck : type == "pulse" ? DeviceCheck : NoCheck;
        }
        m_control.read(&m_volume, &m_muted);
        return true;
    }

    // Makes the caller's latest setting; false when the control refuses it.
    bool applyPending() {
        int wanted;
        {
            std::lock_guard<std::mutex> lock(m_shared->lock);
            wanted = m_shared->pending;
        }
        if (wanted < 0) return true;
        const long raw = Mixer::percentToRaw(wanted, m_control.min(), m_control.max());
        const int rc = m_direction == Mixer::Capture
                           ? snd_mixer_selem_set_capture_volume_all(m_control.element(), raw)
                           : snd_mixer_selem_set_playback_volume_all(m_control.element(), raw);
        m_made = wanted;
        // A setting made since the loss is the caller's newest: nothing older is to be restored.
        m_restoring = false;
        std::lock_guard<std::mutex> lock(m_shared->lock);
        // A newer setting made meanwhile is made on the next turn: its wake is pending.
        if (m_shared->pending == wanted) m_shared->pending = -1;
        if (rc >= 0) return true;
        m_shared->error = std::string("cannot set the volume: ") + snd_strerror(rc);
        // PipeWire's control refuses a setting once its server is gone, then takes the next ones as if
        // nothing happened and reports nothing: the control is attached again.
        m_shared->refused = true;
        return false;
    }

    // PipeWire's control is gone when a fresh one does not open (opening alone is quick, so a setting made
    // meanwhile waits little); the pulse plugin's is stale when a fresh one reads otherwise (one that does
    // not answer tells nothing: the control reports a gone server).
    enum Verdict { Same, Gone, Stale };
    Verdict checkAfresh() {
        const Reading fresh = m_fresh.check(m_control.name(), m_direction, m_check == DeviceCheck);
        if (m_check == GoneCheck) return fresh.answered ? Same : Gone;
        return !fresh.answered || (fresh.volume == m_volume && fresh.muted == m_muted) ? Same : Stale;
    }

    void lose() {
        LogWrite(LOG_ERROR, "audio: the %s volume of \"%s\" is gone, trying again every %d s",
                 DirectionName(m_direction), m_device.c_str(), kReattachMs / 1000);
        m_control.close();
        std::lock_guard<std::mutex> lock(m_shared->lock);
        m_shared->attached = false;
        m_shared->pending = -1;
    }

    // The control is attached again: after a loss the caller's volume is set again (a restarted server
    // starts from its own), and once more on the device the server makes after it answers (found on
    // another device), unless a change was made here or elsewhere meanwhile; then the state goes to the
    // caller and its followers. Found on another device otherwise, the control keeps what it has, and the
    // caller wants that from then on: what differs may be a change its plugin did not tell.
    void reattached(bool afterLoss) {
        const bool restoring = afterLoss || m_restoring;
        m_restoring = afterLoss;
        int wanted;
        {
            std::lock_guard<std::mutex> lock(m_shared->lock);
            wanted = m_shared->wanted;
        }
        if (restoring && wanted >= 0 && wanted != m_volume) {
            const long raw = Mixer::percentToRaw(wanted, m_control.min(), m_control.max());
            const int rc = m_direction == Mixer::Capture
                               ? snd_mixer_selem_set_capture_volume_all(m_control.element(), raw)
                               : snd_mixer_selem_set_playback_volume_all(m_control.element(), raw);
            if (rc >= 0) {
                LogWrite(LOG_NOTE, "audio: the %s volume of \"%s\" is set again to %d %%",
                         DirectionName(m_direction), m_device.c_str(), wanted);
                m_volume = wanted;
            } else {
                LogWrite(LOG_ERROR, "audio: the %s volume of \"%s\" cannot be set again: %s",
                         DirectionName(m_direction), m_device.c_str(), snd_strerror(rc));
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_shared->lock);
            m_shared->attached = true;
            m_shared->refused = false;
            m_shared->volume = m_volume;
            m_shared->muted = m_muted;
            if (!restoring && m_shared->wanted >= 0) m_shared->wanted = m_volume;
        }
        report();
    }

    void loop() {
        using Clock = std::chrono::steady_clock;
        std::vector<pollfd> fds;
        bool lost = false;
        auto nextProbe = Clock::now() + std::chrono::milliseconds(kProbeMs);
        for (;;) {
            snd_mixer_t* mixer = m_control.mixer();
            const int count = mixer ? snd_mixer_poll_descriptors_count(mixer) : 0;
            fds.assign(size_t(std::max(count, 0)) + 1, pollfd{});
            if (count > 0) snd_mixer_poll_descriptors(mixer, fds.data() + 1, unsigned(count));
            fds[0] = pollfd{m_shared->wake, POLLIN, 0};
            int timeoutMs = -1;
            if (lost) {
                timeoutMs = kReattachMs;
            } else if (m_check != NoCheck) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(nextProbe - Clock::now());
                timeoutMs = int(std::max<long long>(left.count(), 0));
            }
            const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
            if (ready < 0 && errno != EINTR) break;
            if (fds[0].revents) {
                uint64_t wakes;
                (void)!::read(m_shared->wake, &wakes, sizeof wakes);
            }
            if (m_shared->quit) break;
            if (lost) {
                std::string error;
                if (!attachControl(&error)) continue;
                lost = false;
                nextProbe = Clock::now() + std::chrono::milliseconds(kProbeMs);
                LogWrite(LOG_NOTE, "audio: the %s volume of \"%s\" is back", DirectionName(m_direction),
                         m_device.c_str());
                reattached(true);
                continue;
            }
            const bool refused = !applyPending();
            if (m_shared->quit) break;
            unsigned short revents = 0;
            snd_mixer_poll_descriptors_revents(mixer, fds.data() + 1, unsigned(fds.size() - 1), &revents);
            if (refused || (revents & (POLLERR | POLLNVAL | POLLHUP)) ||
                (revents && snd_mixer_handle_events(mixer) < 0)) {
                lose();
                lost = true;
                continue;
            }
            const int before = m_volume;
            const bool wasMuted = m_muted;
            m_control.read(&m_volume, &m_muted);
            {
                std::lock_guard<std::mutex> lock(m_shared->lock);
                // The caller reads back its own setting until it is made.
                if (m_shared->pending < 0) m_shared->volume = m_volume;
                m_shared->muted = m_muted;
                // A change made elsewhere is what the user wants now, if the caller wanted any.
                if (m_shared->pending < 0 && m_shared->wanted >= 0 && before != m_volume &&
                    m_volume != m_made) {
                    m_shared->wanted = m_volume;
                    m_restoring = false;
                }
            }
            if (before != m_volume || wasMuted != m_muted) report();
            if (m_check == NoCheck || Clock::now() < nextProbe) continue;
            nextProbe = Clock::now() + std::chrono::milliseconds(kProbeMs);
            const Verdict verdict = checkAfresh();
            if (verdict == Gone) {
                lose();
                lost = true;
            } else if (verdict == Stale) {
                LogWrite(LOG_NOTE, "audio: the %s volume of \"%s\" is on another device now, attached again",
                         DirectionName(m_direction), m_device.c_str());
                std::string error;
                if (m_shared->quit) break;
                if (attachControl(&error)) {
                    reattached(false);
                } else {
                    lose();
                    lost = true;
                }
            }
        }
    }

    void report() {
        std::lock_guard<std::mutex> lock(m_shared->handlerLock);
        if (m_shared->handler && !m_shared->quit) m_shared->handler(m_volume, m_muted);
    }

    const std::shared_ptr<Shared> m_shared;
    const std::string m_device;
    const int m_card;
    const Mixer::Direction m_direction;
    Control m_control;
    Check m_check = NoCheck;
    FreshReader m_fresh;
    bool m_restoring = false;  // back after a loss: the caller's volume is made on the next device found
    int m_made = -1;           // the caller's last setting made here, not a change made elsewhere
    int m_volume = 0;  // as last read and reported
    bool m_muted = false;
};

class AlsaMixer : public Mixer {
public:
    ~AlsaMixer() override { close(); }

    bool open(const std::string& pcmName, int card, Direction direction) override {
        close();
        m_direction = direction;
        m_device = pcmName.empty() ? "default" : pcmName;
        RouteAlsaErrorsToLog();
        auto shared = std::make_shared<Shared>();
        shared->handler = m_handler;
        m_shared = shared;
        shared->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (shared->wake < 0) {
            shared->error = "cannot watch the mixer of \"" + m_device + "\"";
            return false;
        }
        m_watch =
            std::make_unique<LibraryThread>(DirectionName(direction) + std::string(" volume"), m_device);
        m_watch->post(
            [shared, device = m_device, card, direction] { Watch(shared, device, card, direction).run(); },
            kOpenBoundMs);
        bool attached;
        {
            std::unique_lock<std::mutex> lock(shared->lock);
            if (!shared->changed.wait_for(lock, std::chrono::milliseconds(kOpenBoundMs),
                                          [&] { return shared->started; }))
                shared->error = "the volume control of \"" + m_device + "\" does not answer";
            attached = shared->attached;
        }
        if (!attached) close();
        return attached;
    }

    // Waits a bounded time for the watch; one that sits in a plugin's call is left to end by itself.
    void close() override {
        if (m_watch) {
            m_shared->quit = true;
            m_shared->wakeWatch();
            if (!m_watch->finish(nullptr, kCloseBoundMs)) {
                std::lock_guard<std::mutex> handlerLock(m_shared->handlerLock);
                m_shared->handler = nullptr;
            }
            m_watch.reset();
        }
        // The last error stays readable; nothing else of the old control does.
        auto fresh = std::make_shared<Shared>();
        std::lock_guard<std::mutex> lock(m_shared->lock);
        fresh->error = m_shared->error;
        m_shared = std::move(fresh);
    }

    bool isOpen() const override {
        std::lock_guard<std::mutex> lock(m_shared->lock);
        return m_shared->attached;
    }

    int volume() const override {
        std::lock_guard<std::mutex> lock(m_shared->lock);
        return m_shared->volume;
    }

    bool muted() const override {
        std::lock_guard<std::mutex> lock(m_shared->lock);
        return m_shared->muted;
    }

    // Hands the setting to the watch and returns; false while the control is gone or has just refused one.
    bool setVolume(int percent) override {
        {
            std::lock_guard<std::mutex> lock(m_shared->lock);
            if (!m_shared->attached || m_shared->refused) {
                m_shared->error = "the volume control is gone until its sound server is back";
                return false;
            }
            m_shared->pending = std::min(std::max(percent, 0), 100);
            m_shared->wanted = m_shared->pending;
            m_shared->volume = m_shared->pending;
        }
        m_shared->wakeWatch();
        return true;
    }

    void setChangeHandler(ChangeHandler handler) override {
        m_handler = handler;
        std::lock_guard<std::mutex> lock(m_shared->handlerLock);
        m_shared->handler = std::move(handler);
    }

    std::string lastError() const override {
        std::lock_guard<std::mutex> lock(m_shared->lock);
        return m_shared->error;
    }

private:
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::unique_ptr<LibraryThread> m_watch;
    ChangeHandler m_handler;
    Direction m_direction = Capture;
    std::string m_device;
};

}  // namespace

std::unique_ptr<Mixer> AlsaMixerFactory::createMixer() { return std::make_unique<AlsaMixer>(); }

}  // namespace kvos
