/*
 * Adds a custom context menu and picture opening to a rich-text box. The three menu actions live
 * as long as the box and are wired to QTextEdit's own slots, while the menu around them is built
 * anew at each request. A double click reads the picture's name from the text format and hands
 * local files to the shared viewer.
 */
#include "mytextedit.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QUrl>

#include "showimage.h"

namespace {
const char kMenuStyle[] =
    "QMenu{border:1px solid #dcdcdc;border-radius:2px;padding:2px;}"
    "QMenu::item{padding:2px 25px 2px 20px;border:none;background-color:#ffffff;color:#404345;}"
    "QMenu::item:disabled{padding:2px 25px 2px 20px;border:none;background-color:#ffffff;color:#a0a0a0;}"
    "QMenu::item:selected{background-color:#1a6fe3;color:#ffffff;}";

const char kLocalImagePrefix[] = "file:///";
}  // namespace

MyTextEdit::MyTextEdit(QWidget* parent) : QTextEdit(parent) {
    m_cutAction = new QAction(QStringLiteral("剪切"), this);
    // Nothing is selected at the start; from then on copyAvailable switches cut and copy as the
    // selection comes and goes.
    m_cutAction->setEnabled(false);
    connect(m_cutAction, &QAction::triggered, this, &QTextEdit::cut);

    m_copyAction = new QAction(QStringLiteral("复制"), this);
    m_copyAction->setEnabled(false);
    connect(m_copyAction, &QAction::triggered, this, &QTextEdit::copy);

    m_pasteAction = new QAction(QStringLiteral("黏贴"), this);
    connect(m_pasteAction, &QAction::triggered, this, &QTextEdit::paste);

    connect(this, &QTextEdit::copyAvailable, m_copyAction, &QAction::setEnabled);
    connect(this, &QTextEdit::copyAvailable, m_cutAction, &QAction::setEnabled);
}

void MyTextEdit::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = new QMenu;
    menu->setStyleSheet(QLatin1String(kMenuStyle));
    if (isReadOnly()) {
        m_cutAction->setEnabled(false);
        m_pasteAction->setEnabled(false);
    }
    // Asked at each opening, because the answer depends on the clipboard's current content and no
    // signal here follows it.
    m_pasteAction->setEnabled(canPaste());
    menu->addAction(m_cutAction);
    menu->addAction(m_copyAction);
    menu->addAction(m_pasteAction);
    menu->exec(event->globalPos());
    // exec returns only once the menu has closed. The actions belong to the text box, so they
    // survive the menu.
    delete menu;
}

void MyTextEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    // No word selection on purpose: a double click only opens pictures.
    QTextCursor cursor = cursorForPosition(event->pos());
    cursor.select(QTextCursor::LineUnderCursor);
    // With the line selected this is the format of its last character.
    const QTextCharFormat format = cursor.charFormat();
    // A line that ends in text after its picture stops here.
    if (!format.isImageFormat()) return;

    // Only the part before the first line break counts as the address.
    const QString name = format.toImageFormat().name().section(QLatin1Char('\n'), 0, 0);
    if (!name.startsWith(QLatin1String(kLocalImagePrefix))) return;
    // The URL's own decoding: cutting the prefix off would leave a relative path ("tmp/a.png").
    const QString path = QUrl(name).toLocalFile();
    if (path.isEmpty()) return;

    ShowImage* viewer = ShowImage::Instance();
    viewer->showImage(path);
    viewer->show();
}
