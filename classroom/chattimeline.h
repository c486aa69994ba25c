#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

// The classroom chat view's lines in time order since it was last cleared. The reload after a message
// flood asks the room's history while live messages keep coming: a message may come twice (live, then in
// the history) and an older one after newer ones. Each is shown once, and in time order.
class ChatTimeline {
public:
    using Draw = std::function<void()>;

    // `clearView` empties the view before all lines are drawn again in order.
    explicit ChatTimeline(Draw clearView) : m_clearView(std::move(clearView)) {}

    // True the first time a message id is seen since the last clear (an empty id is always new).
    bool claim(const std::string& id);
    // Draws a line of `timetag` (ms since the epoch) after every line of the same time or earlier: at the
    // end, or, for an older one, the view is drawn again.
    void add(int64_t timetag, Draw draw);
    // Draws a line of this client's (an own message, a notice) at the end, with the last line's time: a
    // local clock that differs from the service's must not move it among the messages. `now` counts only
    // in an empty view.
    void addNow(int64_t now, Draw draw);
    // After the view was cleared: the lines and the ids seen are forgotten.
    void clear();

private:
    struct Line {
        int64_t timetag;
        Draw draw;
    };
    Draw m_clearView;
    std::vector<Line> m_lines;
    std::set<std::string> m_ids;
};
