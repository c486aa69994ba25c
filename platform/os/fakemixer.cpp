/*
 * Simulates volume controls that live in the factory, while mixers hold only the key of the
 * control they opened. Reads and writes through a mixer therefore see the same state as the
 * factory's own methods, all under the factory's lock. Open mixers are registered with the
 * factory, so that change() can find those to notify. The factory must outlive its mixers, whose
 * destructors still use it.
 */
#include "fakemixer.h"

#include <algorithm>
#include <thread>

#include "threadstart.h"

namespace kvos {

class FakeMixer : public Mixer {
public:
    explicit FakeMixer(FakeMixerFactory* factory) : m_factory(factory) {}
    ~FakeMixer() override { close(); }

    bool open(const std::string& pcmName, int, Direction direction) override {
        // Leaves the previous control first. It comes before the lock because close() takes the
        // same mutex, which is not recursive.
        close();
        std::lock_guard<std::mutex> lock(m_factory->m_lock);
        // An empty name means "default" here, whereas addControl keys names exactly as given, so
        // the default device's control has to be added as "default".
        const FakeMixerFactory::Key key{pcmName.empty() ? "default" : pcmName, direction};
        if (!m_factory->m_controls.count(key)) {
            m_error = "sound device \"" + key.first + "\" has no volume control";
            return false;
        }
        m_key = key;
        m_open = true;
        m_factory->m_open.insert(this);
        return true;
    }

    void close() override {
        std::lock_guard<std::mutex> lock(m_factory->m_lock);
        m_factory->m_open.erase(this);
        m_open = false;
    }

    bool isOpen() const override {
        std::lock_guard<std::mutex> lock(m_factory->m_lock);
        return m_open;
    }

    int volume() const override {
        std::lock_guard<std::mutex> lock(m_factory->m_lock);
        // The control is looked up on every call because removeControl may take it away while the
        // mixer is open; the volume then reads 0.
        auto it = m_factory->m_controls.find(m_key);
        return m_open && it != m_factory->m_controls.end() ? it->second.percent : 0;
    }

    bool muted() const override {
        std::lock_guard<std::mutex> lock(m_factory->m_lock);
        auto it = m_factory->m_controls.find(m_key);
        return m_open && it != m_factory->m_controls.end() && it->second.muted;
    }

    bool setVolume(int percent) override {
        std::lock_guard<std::mutex> lock(m_factory->m_lock);
        auto it = m_factory->m_controls.find(m_key);
        if (!m_open || it == m_factory->m_controls.end()) return false;
        // The clamped value is what gets recorded: a request for 130 is stored and listed as 100.
        // No change handler is called for it.
        it->second.percent = std::clamp(percent, 0, 100);
        it->second.sets.push_back(it->second.percent);
        return true;
    }

    void setChangeHandler(ChangeHandler handler) override {
        std::lock_guard<std::mutex> lock(m_handlerLock);
        m_handler = std::move(handler);
    }

    std::string lastError() const override { return m_error; }

    void notify(int percent, bool muted) {
        // The handler runs with this lock held, so setChangeHandler waits for a running call to
        // end, and a handler must not call it on its own mixer.
        std::lock_guard<std::mutex> lock(m_handlerLock);
        if (m_handler) m_handler(percent, muted);
    }

    // Takes no lock itself: change() calls it while holding the factory's lock, under which open()
    // writes the key.
    FakeMixerFactory::Key key() const { return m_key; }

private:
    FakeMixerFactory* m_factory;
    FakeMixerFactory::Key m_key;
    bool m_open = false;
    std::mutex m_handlerLock;
    ChangeHandler m_handler;
    std::string m_error;
};

std::unique_ptr<Mixer> FakeMixerFactory::createMixer() { return std::make_unique<FakeMixer>(this); }

void FakeMixerFactory::addControl(const std::string& pcmName, Mixer::Direction direction, int percent,
                                  bool muted) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Adding an existing control again replaces it and empties its list of set volumes.
    m_controls[{pcmName, direction}] = Control{percent, muted, {}};
}

void FakeMixerFactory::removeControl(const std::string& pcmName, Mixer::Direction direction) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_controls.erase({pcmName, direction});
}

int FakeMixerFactory::volume(const std::string& pcmName, Mixer::Direction direction) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_controls.find({pcmName, direction});
    return it == m_controls.end() ? -1 : it->second.percent;
}

std::vector<int> FakeMixerFactory::setVolumes(const std::string& pcmName, Mixer::Direction direction) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_controls.find({pcmName, direction});
    return it == m_controls.end() ? std::vector<int>() : it->second.sets;
}

void FakeMixerFactory::change(const std::string& pcmName, Mixer::Direction direction, int percent, bool muted) {
    // Listeners are gathered under the lock but called after its release, since a handler that
    // asks its mixer for the volume needs that same lock. The thread is joined before returning,
    // so a test can check the effects right away, and the captured references stay valid. The
    // change is not added to the control's list of set volumes.
    std::vector<FakeMixer*> listeners;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_controls.find({pcmName, direction});
        if (it == m_controls.end()) return;
        it->second.percent = percent;
        it->second.muted = muted;
        for (FakeMixer* mixer : m_open)
            if (mixer->key() == Key{pcmName, direction}) listeners.push_back(mixer);
    }
    // Like the real watch: the handler runs off the caller's thread.
    StartThread([&] {
        for (FakeMixer* mixer : listeners) mixer->notify(percent, muted);
    }).join();
}

}  // namespace kvos
