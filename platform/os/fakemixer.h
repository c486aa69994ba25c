#pragma once

#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "mixer.h"

namespace kvos {

class FakeMixer;

// Mixer controls for tests, keyed by PCM name and direction (the card is ignored). change() plays the
// part of someone moving the control: open mixers of that control hear it on a thread of their own.
class FakeMixerFactory : public MixerFactory {
public:
    std::unique_ptr<Mixer> createMixer() override;

    void addControl(const std::string& pcmName, Mixer::Direction direction, int percent, bool muted = false);
    void removeControl(const std::string& pcmName, Mixer::Direction direction);
    // -1 when there is no such control.
    int volume(const std::string& pcmName, Mixer::Direction direction) const;
    // Every volume set through a mixer, in order.
    std::vector<int> setVolumes(const std::string& pcmName, Mixer::Direction direction) const;
    void change(const std::string& pcmName, Mixer::Direction direction, int percent, bool muted);

private:
    friend class FakeMixer;
    using Key = std::pair<std::string, int>;
    struct Control {
        int percent = 0;
        bool muted = false;
        std::vector<int> sets;
    };

    mutable std::mutex m_lock;
    std::map<Key, Control> m_controls;
    std::set<FakeMixer*> m_open;
};

}  // namespace kvos
