#pragma once

#include <QObject>

class QTextEdit;

// Keeps a chat view that shows its newest line showing it when the view changes size (a panel opening or
// closing above it, the window resized): the reader at the end stays at the end and goes on following what
// is added. A reader scrolled up keeps the place. Lives as long as the view (its child).
class ChatViewFollower : public QObject {
public:
    explicit ChatViewFollower(QTextEdit* view);

    bool atEnd() const { return m_atEnd; }

private:
    QTextEdit* m_view;
    // Where the reader was when the view last moved by itself or by the reader.
    bool m_atEnd = true;
};
