/*
 * Keeps the scripted replies by request name and the sent requests in order, both under one mutex,
 * so one thread can script while another reads. Results are returned as copies and stay valid
 * after a clear.
 */
#include "sdktestcontrol.h"

SdkTestControl& SdkTestControl::Instance() {
    static SdkTestControl* control = new SdkTestControl;
    return *control;
}

void SdkTestControl::SetReply(const std::string& request, int code, const QJsonObject& data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies[request] = Reply{code, data};
}

void SdkTestControl::ClearReplies() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies.clear();
}

SdkTestControl::Reply SdkTestControl::ReplyFor(const std::string& request) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_replies.find(request);
    return it == m_replies.end() ? Reply{} : it->second;
}

void SdkTestControl::Record(const std::string& name, QJsonObject args) {
    // The arguments arrive by value, so the password is removed only from the recorded copy, not
    // from the request itself.
    args.remove("password");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sent.push_back(Sent{name, args});
}

std::vector<SdkTestControl::Sent> SdkTestControl::SentRequests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

void SdkTestControl::ClearSent() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sent.clear();
}
