/*
 * Guards one string with a mutex that each method holds for its whole access.
 */
#include "sharedtext.h"

SharedText& SharedText::operator=(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_text = text;
    return *this;
}

std::string SharedText::get() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text;
}

bool SharedText::empty() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text.empty();
}

// Locks this object's text; other is a plain string the caller must keep unchanged meanwhile.
bool SharedText::operator==(const std::string& other) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text == other;
}
