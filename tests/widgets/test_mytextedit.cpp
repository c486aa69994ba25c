/*
 * Drives a text edit with synthetic double clicks and context menu events and checks what comes
 * out. The picture tests build a document from short part strings, click at a point computed from
 * a document position, and then look at the picture viewer. That viewer is one shared instance, so
 * its visibility and pixmap carry over from one run to the next and have to be reset before a
 * click. The menu tests arm a timer first, because the menu runs inside the call that sends the
 * event.
 */
#include <QTest>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QTimer>

#include "mytextedit.h"
#include "showimage.h"
#include "tempworkdir.h"

namespace {

// Returns the path, or an empty string if saving fails, so that a caller can check it before using
// the name.
QString writePicture(const TempWorkDir& work, const QString& name, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    const QString path = work.file(name);
    return image.save(path, "PNG") ? path : QString();
}

// Document parts: "t:<text>" plain text, "i:<name>" an image resource of that name; "|" breaks the line.
void fill(MyTextEdit& edit, const QStringList& parts) {
    // Document positions count characters from here on. A picture takes one position and so does a
    // line break: "first", break, "x", picture puts the picture at 7.
    edit.clear();
    QTextCursor cursor(edit.document());
    for (const QString& part : parts) {
        if (part == "|") {
            cursor.insertBlock();
        } else if (part.startsWith("t:")) {
            cursor.insertText(part.mid(2));
        } else {
            const QString name = part.mid(2);
            QImage image(24, 24, QImage::Format_RGB32);
            image.fill(Qt::red);
            edit.document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
            QTextImageFormat format;
            format.setName(name);
            cursor.insertImage(format);
        }
    }
}

// The result is in viewport coordinates, so the event must go to the viewport. The position must
// exist in the document, and the edit should have its final size, or the point may miss the
// character.
QPoint pointOfPosition(MyTextEdit& edit, int position) {
    QTextCursor cursor(edit.document());
    cursor.setPosition(position);
    const QRect r = edit.cursorRect(cursor);
    // Just right of the cursor, on the character that follows it.
    return QPoint(r.left() + 3, r.center().y());
}

}  // namespace

// QTest runs the private slots as tests; one ending in "_data" supplies the rows for the slot it
// is named after.
class TestMyTextEdit : public QObject {
    Q_OBJECT

    QLabel* viewerLabel() { return ShowImage::Instance()->findChild<QLabel*>("TextEdit_ShowImage"); }

private slots:
    void doubleClick_data() {
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<int>("clickAt");     // document position
        QTest::addColumn<QString>("opened");  // which picture the viewer shows, or empty: none
        // The text fills positions 0 to 2 and the picture sits at 3. The click at 1 hits text, yet
        // the picture that ends the line must open.
        QTest::newRow("line ending with a local picture") << QStringList{"t:看这张", "i:<big>"} << 1 << "big";
        QTest::newRow("click on the picture itself") << QStringList{"t:ab", "i:<big>"} << 2 << "big";
        QTest::newRow("two pictures: the last one opens")
            << QStringList{"i:<big>", "t: and ", "i:<small>"} << 0 << "small";
        QTest::newRow("second line") << QStringList{"t:first", "|", "t:x", "i:<small>"} << 7 << "small";
        // The percent and hash signs of this file name must be escaped in a URL. Decoding once
        // gives back "%41"; decoding twice would turn it into "A" and miss the file.
        QTest::newRow("name the URL had to encode") << QStringList{"t:x", "i:<odd>"} << 0 << "odd";
        QTest::newRow("other line ends with a picture: nothing")
            << QStringList{"t:first", "|", "t:x", "i:<small>"} << 1 << "";
        QTest::newRow("picture followed by text: nothing") << QStringList{"i:<big>", "t: text"} << 0 << "";
        QTest::newRow("not a local name: nothing") << QStringList{"t:x", "i:http://host/big.png"} << 0 << "";
        QTest::newRow("resource picture: nothing") << QStringList{"t:x", "i::/Face/[smile]"} << 0 << "";
        QTest::newRow("plain text: nothing") << QStringList{"t:hello world"} << 2 << "";
    }
    void doubleClick() {
        QFETCH(QStringList, parts);
        QFETCH(int, clickAt);
        QFETCH(QString, opened);
        TempWorkDir work;
        // The sizes differ so that the size of the shown pixmap alone tells which picture was
        // opened.
        const QMap<QString, QSize> sizes{
            {"big", QSize(640, 480)}, {"small", QSize(50, 40)}, {"odd", QSize(30, 20)}};
        const QMap<QString, QString> files{
            {"big", "big.png"}, {"small", "small.png"}, {"odd", "a b%41#.png"}};
        for (auto it = sizes.begin(); it != sizes.end(); ++it) {
            const QString path = writePicture(work, files.value(it.key()), it.value());
            QVERIFY(!path.isEmpty());
            // Names as the edit gets them: standard file URLs.
            parts.replaceInStrings("<" + it.key() + ">", QUrl::fromLocalFile(path).toString());
        }

        // A viewer left open by the previous row would make a row that expects nothing fail, and
        // an old pixmap could pass for a new one.
        ShowImage* viewer = ShowImage::Instance();
        viewer->hide();
        viewerLabel()->clear();

        MyTextEdit edit;
        edit.resize(400, 200);
        fill(edit, parts);
        edit.show();
        // The click point is taken only once the window is exposed, when the layout has its real
        // geometry.
        QVERIFY(QTest::qWaitForWindowExposed(&edit));

        QTest::mouseDClick(edit.viewport(), Qt::LeftButton, {}, pointOfPosition(edit, clickAt));

        // A double click never selects a word here.
        QVERIFY(!edit.textCursor().hasSelection());
        QCOMPARE(viewer->isVisible(), !opened.isEmpty());
        if (!opened.isEmpty()) QCOMPARE(viewerLabel()->pixmap(Qt::ReturnByValue).size(), sizes.value(opened));
    }

    // The path runs to the first line break of the name.
    void nameWithLineBreak() {
        TempWorkDir work;
        const QString path = writePicture(work, "pic.png", QSize(70, 60));
        ShowImage::Instance()->hide();
        MyTextEdit edit;
        fill(edit, {"t:x", "i:" + QUrl::fromLocalFile(path).toString() + "\nextra"});
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QTest::mouseDClick(edit.viewport(), Qt::LeftButton, {}, pointOfPosition(edit, 0));
        QVERIFY(ShowImage::Instance()->isVisible());
        // The label was not cleared, but no other picture here is 70 x 60, so a pixmap left from
        // an earlier test cannot match.
        QCOMPARE(viewerLabel()->pixmap(Qt::ReturnByValue).size(), QSize(70, 60));
    }

    // The first three columns set the scene and the last three give the expected state of the menu
    // entries in order. Cut needs a selection and an editable text, copy only a selection, paste
    // clipboard text and an editable text.
    void contextMenu_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("select");
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<bool>("copy");
        QTest::addColumn<bool>("paste");
        QTest::newRow("no selection, clipboard text") << false << false << true << false << false << true;
        QTest::newRow("selection, empty clipboard") << false << true << false << true << true << false;
        QTest::newRow("read-only with selection") << true << true << true << false << true << false;
        QTest::newRow("read-only, nothing") << true << false << false << false << false << false;
    }
    void contextMenu() {
        QFETCH(bool, readOnly);
        QFETCH(bool, select);
        QFETCH(bool, clipboard);
        QFETCH(bool, cut);
        QFETCH(bool, copy);
        QFETCH(bool, paste);
        // The clipboard outlives a row, so it is set or cleared each time.
        if (clipboard)
            QApplication::clipboard()->setText("粘进来");
        else
            QApplication::clipboard()->clear();

        MyTextEdit edit;
        edit.setPlainText("some text");
        edit.setReadOnly(readOnly);
        if (select) edit.selectAll();
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));

        QStringList texts;
        QList<bool> enabled;
        // Sending the event below blocks in the menu's own event loop, and this timer fires inside
        // that loop. If no popup is active, the lists stay empty and the comparison fails.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* action : menu->actions()) {
                texts << action->text();
                enabled << action->isEnabled();
            }
            // Closing the menu ends its loop; otherwise the send would not return.
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                edit.viewport()->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(edit.viewport(), &event);

        QCOMPARE(texts, (QStringList{"剪切", "复制", "黏贴"}));
        QCOMPARE(enabled, (QList<bool>{cut, copy, paste}));
        // The menu is gone after it ran.
        QVERIFY(!QApplication::activePopupWidget());
    }

    void pasteActionPastes() {
        QApplication::clipboard()->setText("粘进来");
        MyTextEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QTimer::singleShot(0, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            // Index 2 is the paste entry, the third text that contextMenu() expects. It is
            // triggered while the menu is still open.
            menu->actions().value(2)->trigger();
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                edit.viewport()->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(edit.viewport(), &event);
        QCOMPARE(edit.toPlainText(), QString("粘进来"));
    }
};

QTEST_MAIN(TestMyTextEdit)
#include "test_mytextedit.moc"
