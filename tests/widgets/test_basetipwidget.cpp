/*
 * Checks a fixed-size message box from the outside: its texts and sizes, the order of its signals,
 * its plain-text message field and how it reacts to Escape and to dragging. Most slots build a box
 * of their own, show it and wait until it is exposed, because visibility, scroll ranges and the
 * native window handle depend on that. The signal test instead runs the box modally and has a
 * helper press a button while exec() blocks. Slots with a matching _data function run once for
 * each row of its table.
 */
#include <QSignalSpy>
#include <QTest>

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>

#include "basetipwidget.h"
#include "modalanswerer.h"

class TestBaseTipWidget : public QObject {
    Q_OBJECT

private slots:
    void form() {
        BaseTipWidget tip;
        QCOMPARE(tip.objectName(), QString("BaseTipWidget"));
        QCOMPARE(tip.minimumSize(), QSize(330, 209));
        QCOMPARE(tip.maximumSize(), QSize(330, 209));
        QCOMPARE(tip.windowTitle(), QString("提示"));
        QCOMPARE(tip.ui->label->text(), QString("提示"));
        QCOMPARE(tip.ui->pushButton_ok->text(), QString("确定"));
        QCOMPARE(tip.ui->pushButton_cancel->text(), QString("取消"));
        QCOMPARE(tip.ui->pushButton_close->toolTip(), QString("关闭"));
        QVERIFY(tip.testAttribute(Qt::WA_TranslucentBackground));
        // A null pixmap here would mean that the icon image was not found or not loaded.
        QVERIFY(!tip.ui->label_icon->pixmap(Qt::ReturnByValue).isNull());
        tip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tip));
        // A child counts as visible only once its window is shown, so these checks have to come
        // after show().
        QVERIFY(tip.ui->pushButton_ok->isVisible());
        QVERIFY(tip.ui->pushButton_cancel->isVisible());
        QCOMPARE(tip.ui->pushButton_ok->size(), QSize(82, 26));
        QCOMPARE(tip.ui->pushButton_cancel->size(), QSize(82, 26));
    }

    // Run the way the windows run it: modal exec, answered by pressing one button.
    void signalOrder_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("expected");
        // The order differs by button: ok is signalled while the box is still open, cancel only
        // after it has finished. Pressing the close button gives the same sequence as cancel.
        QTest::newRow("ok") << "pushButton_ok" << QStringList{"ok", "closed"};
        QTest::newRow("cancel") << "pushButton_cancel" << QStringList{"closed", "cancel"};
        QTest::newRow("close") << "pushButton_close" << QStringList{"closed", "cancel"};
    }
    void signalOrder() {
        QFETCH(QString, button);
        QFETCH(QStringList, expected);
        BaseTipWidget tip;
        tip.setMessageText("是否退出?");
        QStringList seen;
        connect(&tip, &BaseTipWidget::signal_okClicked, [&] { seen << "ok"; });
        connect(&tip, &BaseTipWidget::signal_cancelClicked, [&] { seen << "cancel"; });
        // QDialog::finished marks the moment of closing in the same list as the two signals, so
        // one comparison covers both which signals came and in what order.
        connect(&tip, &QDialog::finished, [&] { seen << "closed"; });

        // Has to exist before exec(), which does not return until the box is closed.
        ModalAnswerer answerer(button);
        // The result is Rejected in the ok row too, so the return value cannot tell ok from
        // cancel; a caller has to listen to the signals.
        QCOMPARE(tip.exec(), int(QDialog::Rejected));
        QCOMPARE(answerer.answered(), 1);
        QCOMPARE(seen, expected);
        QVERIFY(!tip.isVisible());
    }

    void escapeLeavesItOpen() {
        BaseTipWidget tip;
        QSignalSpy ok(&tip, &BaseTipWidget::signal_okClicked);
        QSignalSpy cancel(&tip, &BaseTipWidget::signal_cancelClicked);
        tip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tip));
        // Escape is sent to two different children, the text box and a button, since a key that a
        // child ignores travels up to the dialog, where QDialog would normally reject and close.
        QTest::keyClick(tip.ui->textEdit_msg, Qt::Key_Escape);
        QTest::keyClick(tip.ui->pushButton_cancel, Qt::Key_Escape);
        QVERIFY(tip.isVisible());
        // Counts cannot be negative, so a sum of zero means that neither signal was sent.
        QCOMPARE(ok.count() + cancel.count(), 0);
    }

    // A message shows as written: a peer's name in it is neither markup nor entities.
    void messageIsPlainText_data() {
        QTest::addColumn<QString>("text");
        // The rows cover a bare ampersand, a ready-made entity, quotes, tags and a lone less-than
        // sign: text that changes or vanishes if it is read as HTML or escaped twice.
        QTest::newRow("ampersand") << "确定要把Tom & Jerry的踢出教室吗？";
        QTest::newRow("entity") << "Tom &amp; Jerry";
        QTest::newRow("quote and tag") << "say \"hi\" <b>x</b>";
        QTest::newRow("all three") << "Tom & \"Jerry\" <b>x</b>";
        QTest::newRow("less than") << "a < b";
        QTest::newRow("image tag") << "<img src=\"x\">";
    }
    void messageIsPlainText() {
        QFETCH(QString, text);
        BaseTipWidget tip;
        tip.setMessageText(text);
        // Read as HTML, the entity row would come back with a bare ampersand and the tag rows
        // would lose their tags.
        QCOMPARE(tip.ui->textEdit_msg->toPlainText(), text);
        // A bold tag that took effect would show up in the exported HTML as a font weight, even if
        // the text alone looked right.
        QVERIFY(!tip.ui->textEdit_msg->toHtml().contains("font-weight:600"));
    }

    void message() {
        BaseTipWidget tip;

        // Many lines scroll inside the text box; the box keeps its size.
        QStringList lines;
        for (int i = 0; i < 30; ++i) lines << QString("第%1行").arg(i);
        tip.setMessageText(lines.join("\n"));
        tip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tip));
        QCOMPARE(tip.size(), QSize(330, 209));
        // A maximum above zero means that the 30 lines are taller than the visible part of the
        // text box.
        QVERIFY(tip.ui->textEdit_msg->verticalScrollBar()->maximum() > 0);
    }

    void cancelTextShowsTheButton() {
        BaseTipWidget tip;
        // An explicit hide() outlasts the show() of the parent, so the button stays hidden until
        // setCancelButtonText() shows it again.
        tip.ui->pushButton_cancel->hide();
        tip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tip));
        QVERIFY(!tip.ui->pushButton_cancel->isVisible());
        tip.setCancelButtonText("稍后");
        QVERIFY(tip.ui->pushButton_cancel->isVisible());
        QCOMPARE(tip.ui->pushButton_cancel->text(), QString("稍后"));
    }

    // The title bar drags the box; the size never changes.
    void movesButDoesNotResize() {
        BaseTipWidget tip;
        tip.move(100, 100);
        tip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tip));
        // The native window exists only after the box has been shown; before that the handle may
        // be null.
        QWindow* window = tip.windowHandle();
        // Positions are global: the window moves under the mouse.
        auto drag = [window](QPoint from, QPoint to) {
            QTest::mousePress(window, Qt::LeftButton, {}, window->mapFromGlobal(from));
            QTest::mouseMove(window, window->mapFromGlobal(to));
            // The target is mapped again because the window has moved since the last event. After
            // a drag by (40, 30) the same global point lies at the local position where the press
            // was.
            QTest::mouseRelease(window, Qt::LeftButton, {}, window->mapFromGlobal(to));
        };

        const QPoint title = tip.ui->widget_top->mapToGlobal(QPoint(60, 15));
        drag(title, title + QPoint(40, 30));
        // The box started at (100, 100), so a drag by (40, 30) puts it at (140, 130) with its size
        // unchanged.
        QCOMPARE(tip.geometry(), QRect(140, 130, 330, 209));

        // Three pixels in from the right end, where a resizable frameless window would take the
        // press as a grab of its edge. Only the size is compared afterwards, not the position.
        const QPoint rightEdge = tip.mapToGlobal(QPoint(tip.width() - 3, 100));
        drag(rightEdge, rightEdge - QPoint(60, 0));
        QCOMPARE(tip.size(), QSize(330, 209));
    }
};

QTEST_MAIN(TestBaseTipWidget)
#include "test_basetipwidget.moc"
