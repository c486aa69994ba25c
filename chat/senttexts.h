#pragma once

#include <QString>
#include <QTextCursor>

#include <deque>
#include <string>
#include <utility>

#include "nim_talk_def.h"

class QTextEdit;

// The texts a chat window sent, by client id, until the IM service acknowledges them: a refused one
// gets a grey line under it in the view, and a log line. Pictures go with ids the IM layer makes, so
// only texts are followed.
class SentTexts {
public:
    // The IM service refuses a text message longer than this (UTF-16 code units).
    static constexpr int kMaxText = 5000;
    // Acknowledgements a service never sends leave their entries; the oldest go beyond this many.
    static constexpr int kMaxPending = 500;

    // `view`'s last block is the message just shown for `msgId`.
    void sent(const std::string& msgId, QTextEdit* view);
    // The acknowledgement of a message to this window's contact. True when it was one of ours; a refusal
    // is then marked under the message.
    bool acknowledged(const nim::SendMessageArc& arc);

    // A grey line at the end of `view`, the view's own notice.
    static void appendNotice(QTextEdit* view, const QString& text);
    // Keeps `input` within kMaxText: what goes past it, just typed or pasted before the cursor, is cut.
    static void limitInput(QTextEdit* input);

private:
    // The cursor sits at the start of the message's last block: later appends leave it there.
    std::deque<std::pair<std::string, QTextCursor>> m_pending;
    // The view of the cursors: the window's own, which lives as long as this record.
    QTextEdit* m_view = nullptr;
};
