#pragma once

#include <QJsonObject>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// What tests script through nim_test.h, read by the SDK's own code: a scripted service in place of the
// TCP link, the requests sent, a missing library, the re-login delay.
class SdkTestControl {
public:
    struct Reply {
        int code = 200;
        QJsonObject data;
    };
    struct Sent {
        std::string name;
        QJsonObject args;
    };

    static SdkTestControl& Instance();

    std::atomic<bool> scripted{false};
    std::atomic<bool> libraryMissing{false};
    std::atomic<int> reloginDelayMs{1000};

    void SetReply(const std::string& request, int code, const QJsonObject& data);
    void ClearReplies();
    // The scripted answer to `request` (200 with no data unless scripted otherwise).
    Reply ReplyFor(const std::string& request) const;

    // Requests handed to a scripted link, secrets left out.
    void Record(const std::string& name, QJsonObject args);
    std::vector<Sent> SentRequests() const;
    void ClearSent();

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Reply> m_replies;
    std::vector<Sent> m_sent;
};
