#pragma once

#include <QTextEdit>

class QAction;

// Rich-text box of the chat, classroom and profile windows: a Chinese cut/copy/paste menu, and a
// double click on a line ending with a local picture opens that picture in the viewer.
class MyTextEdit : public QTextEdit {
    Q_OBJECT

public:
    explicit MyTextEdit(QWidget* parent = nullptr);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Pasted and dropped content goes in as QTextEdit takes it, unfiltered.

private:
    QAction* m_cutAction;
    QAction* m_copyAction;
    QAction* m_pasteAction;
};
