/*
 * Follows sent texts until they are acknowledged. The record keeps each id with a cursor on the
 * view's last block, so it must be made before anything else is appended. An acknowledgement takes
 * its entry out, and a refusal also writes a grey line below that block. The notice at the view's
 * end shares the same drawing code, while the input limit works on its own.
 */
#include "senttexts.h"

#include <QColor>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextEdit>

#include "log.h"

namespace {
void insertNotice(QTextCursor cursor, const QString& text) {
    QTextBlockFormat block;
    block.setTopMargin(5);
    block.setBottomMargin(5);
    QTextCharFormat chars;
    chars.setForeground(QColor("#a0a0a0"));
    chars.setBackground(QColor("#f8fafa"));
    // The cursor may sit at a block's start, so it goes to the end first; otherwise the new block
    // would split the message.
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertBlock(block, chars);
    cursor.insertText(text, chars);
}
}  // namespace

void SentTexts::sent(const std::string& msgId, QTextEdit* view) {
    QTextCursor at(view->document());
    at.movePosition(QTextCursor::End);
    at.movePosition(QTextCursor::StartOfBlock);
    m_view = view;
    m_pending.emplace_back(msgId, at);
    while (static_cast<int>(m_pending.size()) > kMaxPending) m_pending.pop_front();
}

bool SentTexts::acknowledged(const nim::SendMessageArc& arc) {
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->first != arc.msg_id_) continue;
        // Copied out because erase destroys the entry. The entry goes whatever the code, so a
        // repeated acknowledgement returns false.
        const QTextCursor at = it->second;
        m_pending.erase(it);
        if (arc.rescode_ != nim::kNIMResSuccess) {
            LogWrite(LOG_WARMING, "text message %s to %s refused, code %d", arc.msg_id_.c_str(),
                     arc.talk_id_.c_str(), static_cast<int>(arc.rescode_));
            // A reader at the bottom keeps seeing the bottom, the notice included.
            QScrollBar* bar = m_view ? m_view->verticalScrollBar() : nullptr;
            // Read before the insertion, since the new line can raise the maximum. True only when
            // bar is not null.
            const bool atEnd = bar && bar->value() == bar->maximum();
            insertNotice(at, QString::fromUtf8("发送失败，对方未收到这条消息"));
            if (atEnd) bar->setValue(bar->maximum());
        }
        return true;
    }
    return false;
}

void SentTexts::appendNotice(QTextEdit* view, const QString& text) {
    QTextCursor end(view->document());
    end.movePosition(QTextCursor::End);
    insertNotice(end, text);
}

void SentTexts::limitInput(QTextEdit* input) {
    QTextDocument* doc = input->document();
    // characterCount includes the final paragraph separator, hence the 1 taken off.
    const int excess = doc->characterCount() - 1 - kMaxText;
    if (excess <= 0) return;
    QTextCursor cursor = input->textCursor();
    const int end = cursor.position();
    // With 5003 characters and the cursor at 5003, positions 5000 to 5003 go. With the cursor at
    // 2, only two characters go here and one more is cut from the end below.
    cursor.setPosition(qMax(0, end - excess));
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // A cursor that had less before it than the excess leaves the rest at the end.
    const int still = doc->characterCount() - 1 - kMaxText;
    if (still > 0) {
        QTextCursor tail(doc);
        tail.movePosition(QTextCursor::End);
        tail.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, still);
        tail.removeSelectedText();
    }
}
