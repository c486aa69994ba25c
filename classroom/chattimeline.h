#pragma once

#include <QTextCursor>

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>

class QTextDocument;

// The classroom chat view's lines in time order since it was last cleared. The reload after a message
// flood asks the room's history while live messages keep coming: a message may come twice (live, then in
// the history) and an older one after newer ones. Each is shown once, and in time order: an older line
// is written in its place among the others, nothing is written again.
//
// What it keeps is bounded, however long the lesson: the start of the last kKeptLines lines (a line older
// than all of them goes before the oldest kept) and the last kKeptIds message ids (a reload asks only the
// last few messages, so an id seen longer ago does not come again).
class ChatTimeline {
public:
    static constexpr size_t kKeptLines = 256;
    static constexpr size_t kKeptIds = 1024;

    // Writes one line at `at`, in an empty paragraph of its own; `at` ends after what it wrote.
    using Draw = std::function<void(QTextCursor& at)>;

    explicit ChatTimeline(QTextDocument* document) : m_document(document) {}

    // True the first time a message id is seen since the last clear (an empty id is always new).
    bool claim(const std::string& id);
    // Writes a line of `timetag` (ms since the epoch) after every kept line of the same time or earlier.
    // Returns a cursor at the line's end that stays there while lines are added after it: what the line
    // gets later (a picture that was still on its way) goes there.
    QTextCursor add(int64_t timetag, const Draw& draw);
    // Writes a line of this client's (an own message, a notice) at the end, with the last line's time: a
    // local clock that differs from the service's must not move it among the messages. `now` counts only
    // in an empty view.
    QTextCursor addNow(int64_t now, const Draw& draw);
    // Writes more of a line at its end, as add or addNow returned it.
    static void addTo(const QTextCursor& lineEnd, const Draw& draw);
    // After the view was cleared: the lines and the ids seen are forgotten.
    void clear();

    size_t keptLines() const { return m_lines.size(); }
    size_t keptIds() const { return m_idOrder.size(); }

private:
    struct Line {
        int64_t timetag;
        QTextCursor start;  // moves with what is written before it
    };
    QTextDocument* m_document;
    std::deque<Line> m_lines;
    std::set<std::string> m_ids;
    std::deque<std::string> m_idOrder;
};
