// The classroom's rules that need no window: the request resend rule, the chat-room member extension,
// the cuts of the title and of names, and the chat view's order when a reload meets live messages (in a
// text document, so a headless GUI); and the chat view that keeps its newest line in view while a panel
// opens and closes above it.
#include <QTest>

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "chattimeline.h"
#include "chatviewfollower.h"
#include "chatviewwriter.h"
#include "classroomtext.h"
#include "requestretry.h"

class TestClassroomRules : public QObject {
    Q_OBJECT
private slots:
    // Ticks are driven by hand; "a" in the script is an answer, "t" a tick, "s" the request sent again
    // by its sender (as beginning a lesson again does).
    void resendRule_data() {
        QTest::addColumn<int>("maxResends");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("resends");
        QTest::addColumn<int>("gaveUp");
        QTest::addColumn<bool>("active");
        QTest::newRow("access and enter: 3 s, 6 s, give up at 9 s") << 2 << "ttt" << 2 << 1 << false;
        QTest::newRow("other requests: 3, 6, 9, 12 s, give up at 15 s") << 4 << "ttttt" << 4 << 1 << false;
        QTest::newRow("other requests: still waiting after 4 resends") << 4 << "tttt" << 4 << 0 << true;
        QTest::newRow("answer after the second resend") << 4 << "ttattttt" << 2 << 0 << false;
        QTest::newRow("answer before any tick") << 2 << "atttt" << 0 << 0 << false;
        QTest::newRow("sent again: the count starts over") << 4 << "tttstttt" << 7 << 0 << true;
        QTest::newRow("sent again, then given up") << 4 << "tttsttttt" << 7 << 1 << false;
        QTest::newRow("sent again after an answer") << 2 << "tasttt" << 3 << 1 << false;
    }
    void resendRule() {
        QFETCH(int, maxResends);
        QFETCH(QString, script);
        RequestRetry retry(maxResends);
        int resends = 0, gaveUp = 0;
        connect(&retry, &RequestRetry::signal_resend, this, [&] { ++resends; });
        connect(&retry, &RequestRetry::signal_giveUp, this, [&] { ++gaveUp; });
        retry.sent();
        for (QChar step : script) {
            if (step == 't')
                retry.tick();
            else if (step == 'a')
                retry.answered();
            else if (step == 's')
                retry.sent();
        }
        QTEST(resends, "resends");
        QTEST(gaveUp, "gaveUp");
        QTEST(retry.isActive(), "active");
    }

    // The real 3000 ms timer, once: four resends, then it gives up and stays quiet.
    void resendRuleOnItsOwnTimer() {
        RequestRetry retry(4);
        int resends = 0, gaveUp = 0;
        connect(&retry, &RequestRetry::signal_resend, this, [&] { ++resends; });
        connect(&retry, &RequestRetry::signal_giveUp, this, [&] { ++gaveUp; });
        retry.sent();
        QTRY_COMPARE_WITH_TIMEOUT(gaveUp, 1, 25000);
        QCOMPARE(resends, 4);
        QVERIFY(!retry.isActive());
    }

    void memberExtension_data() {
        QTest::addColumn<int>("role");
        QTest::addColumn<QByteArray>("notifyExt");
        QTest::newRow("student") << 0 << QByteArray("{\"headicon\":\"http://127.0.0.1/a.png\",\"type\":0}\n");
        QTest::newRow("teacher") << 1 << QByteArray("{\"headicon\":\"http://127.0.0.1/a.png\",\"type\":2}\n");
        QTest::newRow("third role") << 2
                                    << QByteArray("{\"headicon\":\"http://127.0.0.1/a.png\",\"type\":2}\n");
        QTest::newRow("unknown role")
            << 7 << QByteArray("{\"headicon\":\"http://127.0.0.1/a.png\",\"type\":0}\n");
    }
    void memberExtension() {
        QFETCH(int, role);
        QFETCH(QByteArray, notifyExt);
        const QString avatar = "http://127.0.0.1/a.png";
        QCOMPARE(QByteArray::fromStdString(ClassRoomText::notifyExtension(avatar, role)), notifyExt);
        const Json::Value info = ClassRoomText::memberExtension(QString::fromUtf8("王老师"), avatar, role);
        QCOMPARE(info.size(), 3u);
        QCOMPARE(QString::fromStdString(info["nick"].asString()), QString::fromUtf8("王老师"));
        QCOMPARE(QString::fromStdString(info["avatar"].asString()), avatar);
        QCOMPARE(QByteArray::fromStdString(info["notify_ext"].asString()), notifyExt);
    }

    // Quotes and non-ASCII text in the avatar stay valid JSON, written as they are.
    void memberExtensionEscapes() {
        const QString avatar = QString::fromUtf8("http://x/\"头像\".png");
        QCOMPARE(QByteArray::fromStdString(ClassRoomText::notifyExtension(avatar, 1)),
                 QByteArray("{\"headicon\":\"http://x/\\\"") + QString::fromUtf8("头像").toUtf8() +
                     QByteArray("\\\".png\",\"type\":2}\n"));
    }

    void titleCut_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        const QString twenty = "501 " + QString::fromUtf8("分数的加减三年级数学班一二三四五");
        QCOMPARE(twenty.size(), 20);
        QTest::newRow("20: whole") << twenty << twenty;
        QTest::newRow("21: 18 and ...") << twenty + "X" << twenty.left(18) + "...";
        QTest::newRow("short") << "7 AB"
                               << "7 AB";
        QTest::newRow("empty") << ""
                               << "";
    }
    void titleCut() {
        QFETCH(QString, title);
        QTEST(ClassRoomText::shortTitle(title), "shown");
    }

    void classTitle() {
        QCOMPARE(
            ClassRoomText::classTitle(501, QString::fromUtf8("分数的加减"), QString::fromUtf8("三年级数学")),
            QString::fromUtf8("501 分数的加减三年级数学班"));
    }

    void nameCut_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("shownLength");
        QTest::addColumn<bool>("dots");
        QTest::newRow("28: whole") << 28 << 28 << false;
        QTest::newRow("29: 26 and ...") << 29 << 29 << true;
        QTest::newRow("40: 26 and ...") << 40 << 29 << true;
        QTest::newRow("empty") << 0 << 0 << false;
    }
    void nameCut() {
        QFETCH(int, length);
        QString name;
        for (int i = 0; i < length; ++i) name += QChar(0x738b + i % 7);  // Chinese characters
        const QString shown = ClassRoomText::shortName(name);
        QTEST(int(shown.size()), "shownLength");
        QFETCH(bool, dots);
        QCOMPARE(shown.endsWith("..."), dots);
        if (dots) QCOMPARE(shown.left(26), name.left(26));
    }

    // The script's words come in order: "name@time" a message whose id is its name, "~name@time" one
    // without an id, "!name@now" a line of this client's (an own message or a notice, at the local clock's
    // `now`), "|" the view cleared for a reload. `shown` is the view at the end.
    void chatTimeline_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("shown");
        // A flood at message 26: live 21..26 come before the history of the last 20, which holds them too.
        QStringList live, history, all;
        for (int i = 7; i <= 26; ++i) {
            const QString word = QString("m%1@%1").arg(i);
            if (i > 20) live << word;
            history << word;
            all << QString("m%1").arg(i);
        }
        QTest::newRow("reload overlapped by six live messages")
            << "m1@1 m2@2 | " + live.join(' ') + " " + history.join(' ') << all.join(' ');
        QTest::newRow("history, then live") << "a@1 | b@2 c@3 d@4"
                                            << "b c d";
        QTest::newRow("an older one goes before newer ones") << "b@2 d@4 a@1 c@3"
                                                             << "a b c d";
        QTest::newRow("equal times keep their arrival order") << "b@5 a@5 c@5 x@1"
                                                              << "x b a c";
        QTest::newRow("a message twice shows once") << "a@1 b@2 a@1 b@2"
                                                    << "a b";
        QTest::newRow("lines without an id all show") << "~n@1 ~n@1 a@2"
                                                      << "~n ~n a";
        QTest::newRow("after a clear a message may show again") << "a@1 | a@1"
                                                                << "a";
        QTest::newRow("an own line goes at the end, whatever the local clock says")
            << "a@100 !ahead@900 b@200 !behind@5 c@300"
            << "a !ahead b !behind c";
        QTest::newRow("an own line in an empty view takes the local clock") << "| !own@50 h1@10 h2@60"
                                                                            << "h1 !own h2";
    }
    void chatTimeline() {
        QFETCH(QString, script);
        QTextDocument view;
        ChatTimeline timeline(&view);
        for (const QString& word : script.split(' ', Qt::SkipEmptyParts)) {
            if (word == "|") {
                view.clear();
                timeline.clear();
                continue;
            }
            const QString name = word.section('@', 0, 0);
            const qint64 time = word.section('@', 1).toLongLong();
            const auto draw = [name](QTextCursor& at) { at.insertText(name); };
            if (name.startsWith('!'))
                timeline.addNow(time, draw);
            else if (timeline.claim(name.startsWith('~') ? std::string() : name.toStdString()))
                timeline.add(time, draw);
        }
        QTEST(Paragraphs(view), "shown");
    }

    // A line's end takes what comes for it later, also with lines written after and before it; a long
    // lesson keeps a bounded number of lines and ids, and a line older than all kept goes before the
    // oldest kept.
    void chatTimelineFillsInAndKeepsLittle() {
        QTextDocument view;
        ChatTimeline timeline(&view);
        const auto line = [](const QString& name) {
            return [name](QTextCursor& at) { at.insertText(name); };
        };
        timeline.add(10, line("a"));
        const QTextCursor picture = timeline.add(20, line("b"));
        timeline.add(30, line("c"));
        timeline.add(15, line("a2"));
        timeline.add(20, line("b2"));
        ChatTimeline::addTo(picture, line("+pic"));
        QCOMPARE(Paragraphs(view), QString("a a2 b+pic b2 c"));

        view.clear();
        timeline.clear();
        const int lines = 3 * int(ChatTimeline::kKeptLines);
        for (int i = 1; i <= lines; ++i) {
            QVERIFY(timeline.claim(QString("m%1").arg(i).toStdString()));
            timeline.add(100 + i, line(QString::number(i)));
        }
        QCOMPARE(timeline.keptLines(), ChatTimeline::kKeptLines);
        QVERIFY(timeline.keptIds() <= ChatTimeline::kKeptIds);
        QVERIFY(!timeline.claim(QString("m%1").arg(lines).toStdString()));
        timeline.add(0, line("old"));
        const QStringList shown = Paragraphs(view).split(' ');
        QCOMPARE(shown.size(), lines + 1);
        const int oldest = lines - int(ChatTimeline::kKeptLines) + 1;
        QCOMPARE(shown.indexOf("old"), shown.indexOf(QString::number(oldest)) - 1);
    }

    // Steps, one letter each: o the panel above the view opens, c it closes, u the reader scrolls up a
    // little, e to the end, l a line comes. `newest`: the newest line is in view at the end; `top`: the line
    // at the view's top stayed where it was (a reader scrolled up).
    void chatViewKeepsTheNewestLine_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("newest");
        QTest::addColumn<bool>("top");
        QTest::newRow("panel opens at the end") << "o" << true << false;
        QTest::newRow("opens, then a line") << "ol" << true << false;
        QTest::newRow("opens and closes, lines") << "olcl" << true << false;
        QTest::newRow("opened before the end was reached") << "ouoel" << true << false;
        QTest::newRow("scrolled up: the place stays") << "uo" << false << true;
        QTest::newRow("scrolled up: lines do not move it") << "uocl" << false << true;
    }
    void chatViewKeepsTheNewestLine() {
        QFETCH(QString, steps);
        QWidget window;
        window.resize(300, 400);
        auto* layout = new QVBoxLayout(&window);
        auto* panel = new QWidget;
        panel->setFixedHeight(160);
        panel->hide();
        auto* view = new QTextEdit;
        view->setReadOnly(true);
        layout->addWidget(panel);
        layout->addWidget(view);
        new ChatViewFollower(view);
        int lines = 0;
        const auto addLine = [&] {
            ChatViewWriter::appendText(view, "a", QString("line %1").arg(++lines), "10:00:00", "#000000");
        };
        for (int i = 0; i < 60; ++i) addLine();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(bar->maximum());
        QString topLine;
        for (const QChar step : steps) {
            if (step == 'o') panel->show();
            if (step == 'c') panel->hide();
            if (step == 'l') addLine();
            if (step == 'e') bar->setValue(bar->maximum());
            if (step == 'u') {
                bar->setValue(bar->maximum() - 200);
                topLine = view->cursorForPosition(QPoint(0, 0)).block().text();
            }
            // The layout runs as the event loop does.
            QCoreApplication::processEvents();
        }
        const QTextBlock last = view->document()->lastBlock();
        const QRectF lastRect = view->document()->documentLayout()->blockBoundingRect(last);
        const bool newestShown = lastRect.bottom() - bar->value() <= view->viewport()->height();
        QFETCH(bool, newest);
        QCOMPARE(newestShown, newest);
        QCOMPARE(bar->value() == bar->maximum(), newest);
        QFETCH(bool, top);
        if (top) QCOMPARE(view->cursorForPosition(QPoint(0, 0)).block().text(), topLine);
    }

private:
    static QString Paragraphs(const QTextDocument& view) {
        if (view.isEmpty()) return QString();
        QStringList out;
        for (QTextBlock block = view.begin(); block.isValid(); block = block.next()) out << block.text();
        return out.join(' ');
    }
};

QTEST_MAIN(TestClassroomRules)
#include "test_classroom_rules.moc"
