#pragma once

#include <QtGlobal>

#include <deque>

// Requests of one kind to the business server, each sent in a state of the classroom (the hand-raise flag
// it carried, the switch it was polled under). The link answers in order, but an answer names nothing of
// its request, and a request may never be answered (its link dropped, the services restarted): an answer
// is matched to the oldest request still outstanding. Only a request that went out is outstanding: one
// the link dropped before it was written is not asked. A resend (no answer came in time) takes the place of
// the requests before it, whose answers are counted lost; one that comes late then stands for the resend,
// which carries the newer state. Requests outstanding for longer than kLostAfterMs are taken as lost.
class AnswerLedger {
public:
    static constexpr qint64 kLostAfterMs = 30000;
    static constexpr int kNone = -1;

    // A request that went out in `state` (0 or more) at `nowMs`.
    void sent(int state, qint64 nowMs);
    void resent(int state, qint64 nowMs);
    // The state of the request an answer coming now answers; kNone when none is outstanding.
    int answered(qint64 nowMs);
    // Requests still waiting for their answers.
    bool waiting() const { return !m_outstanding.empty(); }
    void clear() { m_outstanding.clear(); }

private:
    struct Request {
        int state;
        qint64 sentMs;
    };
    void dropLost(qint64 nowMs);
    std::deque<Request> m_outstanding;
};
