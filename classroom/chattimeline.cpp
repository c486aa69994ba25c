#include "chattimeline.h"

#include <algorithm>

bool ChatTimeline::claim(const std::string& id) { return id.empty() || m_ids.insert(id).second; }

void ChatTimeline::add(int64_t timetag, Draw draw) {
    const auto at = std::upper_bound(m_lines.begin(), m_lines.end(), timetag,
                                     [](int64_t t, const Line& line) { return t < line.timetag; });
    if (at == m_lines.end()) {
        m_lines.push_back(Line{timetag, std::move(draw)});
        m_lines.back().draw();
        return;
    }
    // Rare (a reload that overlaps live messages): writing the view again is simpler than finding the
    // place of a line among rich-text paragraphs.
    m_lines.insert(at, Line{timetag, std::move(draw)});
    m_clearView();
    for (const Line& line : m_lines) line.draw();
}

void ChatTimeline::addNow(int64_t now, Draw draw) {
    add(m_lines.empty() ? now : m_lines.back().timetag, std::move(draw));
}

void ChatTimeline::clear() {
    m_lines.clear();
    m_ids.clear();
}
