#include "chattimeline.h"

#include <QTextDocument>

#include <algorithm>

bool ChatTimeline::claim(const std::string& id) {
    if (id.empty()) return true;
    if (!m_ids.insert(id).second) return false;
    m_idOrder.push_back(id);
    if (m_idOrder.size() > kKeptIds) {
        m_ids.erase(m_idOrder.front());
        m_idOrder.pop_front();
    }
    return true;
}

QTextCursor ChatTimeline::add(int64_t timetag, const Draw& draw) {
    const auto next = std::upper_bound(m_lines.begin(), m_lines.end(), timetag,
                                       [](int64_t t, const Line& line) { return t < line.timetag; });
    QTextCursor at(m_document);
    if (next == m_lines.end()) {
        at.movePosition(QTextCursor::End);
        if (!m_document->isEmpty()) at.insertBlock();
    } else if (next->start.position() > 0) {
        // A paragraph after the end of the line before.
        at.setPosition(next->start.position() - 1);
        at.insertBlock();
    } else {
        // Before the first paragraph: it moves down with its start.
        at.insertBlock();
        at.setPosition(0);
    }
    QTextCursor start(at);
    // Its own writing must not move its start; from then on, what goes before it does.
    start.setKeepPositionOnInsert(true);
    draw(at);
    start.setKeepPositionOnInsert(false);
    m_lines.insert(next, Line{timetag, start});
    if (m_lines.size() > kKeptLines) m_lines.pop_front();
    at.setKeepPositionOnInsert(true);
    return at;
}

QTextCursor ChatTimeline::addNow(int64_t now, const Draw& draw) {
    return add(m_lines.empty() ? now : m_lines.back().timetag, draw);
}

void ChatTimeline::addTo(const QTextCursor& lineEnd, const Draw& draw) {
    // Only its position counts: its anchor moved with what was written after it.
    QTextCursor at(lineEnd);
    at.setPosition(lineEnd.position());
    at.setKeepPositionOnInsert(false);
    draw(at);
}

void ChatTimeline::clear() {
    m_lines.clear();
    m_ids.clear();
    m_idOrder.clear();
}
