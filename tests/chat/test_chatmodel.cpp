/*
 * Checks the chat's text functions with fixed input: shortening names, wording contact requests,
 * splitting the input box into text and pictures, reading the server's JSON extension and building
 * message HTML. A method ending in _data fills a table, and QtTest runs the method of the same
 * name once for each row. The tests share no state and can run in any order. The program runs on a
 * QCoreApplication, so no widget can be created here; documents are built and read through
 * QTextDocument alone.
 */
#include <QDateTime>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

#include "chatformats.h"
#include "inputwalk.h"
#include "serverextension.h"
#include "sysmsgtext.h"
#include "textcuts.h"

class TestChatModel : public QObject {
    Q_OBJECT
private slots:
    void cuts_data();
    void cuts();
    void toolTipsStayPlain();
    void boxTexts_data();
    void boxTexts();
    void boxTimeCutToSecond();
    void statusTexts();
    void walk_data();
    void walk();
    void extension_data();
    void extension();
    void headerColoursAndEscaping();
    void bodyEscapesBeforeFacesAndBreaks();
    void historyNames();
};

// longFrom is the shortest length that gets cut and keep the number of characters left, so a cut
// text is keep + 3 long with its dots: 31 characters become 30 + 3 = 33. Each pair of rows sits on
// both sides of its limit.
void TestChatModel::cuts_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("longFrom");
    QTest::addColumn<int>("keep");
    QTest::addColumn<int>("shownLength");
    // chat title, rows' names, signatures, add-friend title
    QTest::newRow("title 30") << 30 << 31 << 30 << 30;
    QTest::newRow("title 31") << 31 << 31 << 30 << 33;
    QTest::newRow("row 7") << 7 << 8 << 8 << 7;
    // Here the limit equals the number kept, so all 8 characters stay and the dots only make the
    // text longer, 11 in all.
    QTest::newRow("row 8") << 8 << 8 << 8 << 11;
    QTest::newRow("signature 11") << 11 << 12 << 10 << 11;
    QTest::newRow("signature 12") << 12 << 12 << 10 << 13;
    QTest::newRow("add-friend 15") << 15 << 16 << 13 << 15;
    // Cut to 13 + 3 = 16, the same length as the input, so only the cut flag and the text itself
    // show that something was removed.
    QTest::newRow("add-friend 16") << 16 << 16 << 13 << 16;
}

void TestChatModel::cuts() {
    QFETCH(int, length);
    QFETCH(int, longFrom);
    QFETCH(int, keep);
    QFETCH(int, shownLength);
    // A Chinese character that takes one QChar, so size() counts characters.
    const QString text = QString(length, QChar(0x4e00));
    bool cut = false;
    const QString shown = cutText(text, longFrom, keep, &cut);
    QCOMPARE(shown.size(), shownLength);
    QCOMPARE(cut, length >= longFrom);
    if (cut) QCOMPARE(shown, text.left(keep) + "...");
}

void TestChatModel::toolTipsStayPlain() {
    // Text without tags has to come back unchanged: Qt shows such a tip as plain text, and an
    // escaped ampersand would appear as "&amp;".
    QCOMPARE(plainToolTip("Tom & Jerry"), QString("Tom & Jerry"));
    const QString tip = plainToolTip("<b>big</b>");
    QVERIFY(!tip.contains("<b>"));
    QTextDocument doc;
    // Qt renders a tip that looks like markup as rich text. Rendering it here the same way gives
    // back what the user would read.
    doc.setHtml(tip);
    QCOMPARE(doc.toPlainText(), QString("<b>big</b>"));
}

// The vt number in the attachment picks the sentence and the status, 0 for a request still open, 1
// for added or agreed, 2 for refused. Input that yields no sentence gives status 0.
void TestChatModel::boxTexts_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("attach");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");
    QTest::newRow("vt 1") << 0 << "{\"vt\":1}" << QStringLiteral("主动添加你为好友") << 1;
    QTest::newRow("vt 2 open") << 5 << "{\"vt\":2}" << QStringLiteral("请求添加你为好友") << 0;
    QTest::newRow("vt 3") << 1 << "{\"vt\":3}" << QStringLiteral("同意添加你为好友") << 1;
    QTest::newRow("vt 4") << 3 << "{\"vt\":4}" << QStringLiteral("拒绝添加你为好友") << 2;
    QTest::newRow("vt missing") << 2 << "{}" << QString() << 0;
    // vt must be a JSON number; the same digit as a string counts as missing.
    QTest::newRow("vt as text") << 2 << "{\"vt\":\"2\"}" << QString() << 0;
    QTest::newRow("not json") << 2 << "vt:2" << QString() << 0;
    // The attachment is valid in this row and the next, so it is the message type alone that
    // suppresses the text.
    QTest::newRow("type 100") << 100 << "{\"vt\":2}" << QString() << 0;
    QTest::newRow("type 4") << 4 << "{\"vt\":2}" << QString() << 0;
}

void TestChatModel::boxTexts() {
    QFETCH(int, type);
    QFETCH(QString, attach);
    QFETCH(QString, text);
    QFETCH(int, status);
    // Starts at a value no row expects, so infoText has to write the status even when it is 0.
    int decided = -1;
    const QString info = SysMsgText::infoText(type, attach.toStdString(), 0, &decided);
    QCOMPARE(decided, status);
    // Without a sentence the time is left out too. Otherwise the sentence follows the time after
    // one space; only the end is compared, as the time shown depends on the local zone.
    if (text.isEmpty())
        QVERIFY(info.isEmpty());
    else
        QVERIFY2(info.endsWith(" " + text), qPrintable(info));
}

void TestChatModel::boxTimeCutToSecond() {
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
    int status = 0;
    // With 999 ms added, rounding would show second 08; the expected 07 proves the milliseconds
    // are dropped. Building the time from local date and time makes the result the same in every
    // time zone.
    const QString info = SysMsgText::infoText(2, "{\"vt\":2}", at.toMSecsSinceEpoch() + 999, &status);
    QVERIFY2(info.startsWith("2026-03-04 05:06:07 "), qPrintable(info));
}

void TestChatModel::statusTexts() {
    QCOMPARE(SysMsgText::statusText(1), QStringLiteral("已同意"));
    QCOMPARE(SysMsgText::statusText(2), QStringLiteral("已拒绝"));
    QCOMPARE(SysMsgText::statusText(4), QStringLiteral("已删除"));
    QCOMPARE(SysMsgText::statusText(5), QStringLiteral("已失效"));
    // 0 and 3 have no wording, and the empty string tells them from the four decided states.
    QVERIFY(SysMsgText::statusText(0).isEmpty());
    QVERIFY(SysMsgText::statusText(3).isEmpty());
}

// Input pieces: "t:" text, "p:" local picture file, "f:" emoticon picture name.
void TestChatModel::walk_data() {
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QStringList>("pictures");
    QTest::addColumn<QString>("text");
    QTest::newRow("only a screenshot")
        << QStringList{"p:/tmp/a.png"} << QStringList{"/tmp/a.png"} << QString();
    // The text on both sides of the picture is joined to "ab", and the emoticon is turned into the
    // bracketed code at the end of its picture name.
    QTest::newRow("picture first, text with code")
        << QStringList{"t:a", "p:/tmp/s.png", "t:b", "f::/Face/[大笑]"} << QStringList{"/tmp/s.png"}
        << QStringLiteral("ab[大笑]");
    // The leading blanks and those before the picture go, but one space remains between x and y.
    QTest::newRow("blanks before a picture")
        << QStringList{"t:  x  ", "p:/tmp/1.jpg", "t: y", "f::/Face/[OK]"} << QStringList{"/tmp/1.jpg"}
        << QStringLiteral("x y[OK]");
    // An emoticon name without brackets gives no code, so nothing of it remains in the text.
    QTest::newRow("empty code removed")
        << QStringList{"t:a", "f::/Face/nobracket", "t:b"} << QStringList{} << QStringLiteral("ab");
    // The suffix is not a picture's, so the file is not listed and its placeholder character stays
    // in the text.
    QTest::newRow("other suffix left")
        << QStringList{"t:a", "p:/tmp/doc.txt", "t:b"} << QStringList{}
        << QStringLiteral("a") + QChar(QChar::ObjectReplacementCharacter) + "b";
    // Paths come in document order, not sorted by name, and a lone line break between pictures
    // leaves no text.
    QTest::newRow("two pictures in order") << QStringList{"p:/tmp/2.png", "t:\n", "p:/tmp/1.gif"}
                                           << QStringList{"/tmp/2.png", "/tmp/1.gif"} << QString();
    QTest::newRow("white space only") << QStringList{"t: \n  "} << QStringList{} << QString();
}

void TestChatModel::walk() {
    QFETCH(QStringList, pieces);
    QFETCH(QStringList, pictures);
    QFETCH(QString, text);
    QTextDocument doc;
    QTextCursor cursor(&doc);
    for (const QString& piece : pieces) {
        const QString value = piece.mid(2);
        if (piece.startsWith("t:")) {
            cursor.insertText(value);
        } else {
            QTextImageFormat image;
            // The value already starts with a slash, so the name has four in a row; the expected
            // path has just one.
            image.setName(piece.startsWith("p:") ? "file:///" + value : value);
            // An image takes up one placeholder character in the document, and its name is kept in
            // that character's format.
            cursor.insertImage(image);
        }
    }
    const InputWalk walk = walkInput(&doc);
    QCOMPARE(walk.picturePaths, pictures);
    QCOMPARE(walk.text, text);
}

void TestChatModel::extension_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("object");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("signature");
    QTest::newRow("both") << "{\"icon\":\"http://a/b.png\",\"signature\":\"hi\"}" << true << "http://a/b.png"
                          << "hi";
    // Values that are not strings read as empty, yet the call still returns true: the result tells
    // whether the JSON is an object, not whether the fields were found.
    QTest::newRow("numbers") << "{\"icon\":5,\"signature\":{\"x\":1}}" << true << ""
                             << "";
    QTest::newRow("array") << "[\"icon\"]" << false << ""
                           << "";
    QTest::newRow("text") << "icon" << false << ""
                          << "";
    QTest::newRow("empty") << "" << false << ""
                           << "";
}

void TestChatModel::extension() {
    QFETCH(QString, json);
    QFETCH(bool, object);
    QFETCH(QString, icon);
    QFETCH(QString, signature);
    // Filled beforehand so that the comparison fails if old values are left in place, also when
    // the JSON cannot be read.
    QString gotIcon = "x", gotSignature = "x";
    QCOMPARE(readServerExtension(json.toStdString(), &gotIcon, &gotSignature), object);
    QCOMPARE(gotIcon, icon);
    QCOMPARE(gotSignature, signature);

    QString backIcon, backSignature;
    // A round trip with a quote and a tag: the quote must survive the JSON, and the tag must not
    // be escaped for HTML at this stage.
    QVERIFY(readServerExtension(makeServerExtension("u\"rl", "<b>"), &backIcon, &backSignature));
    QCOMPARE(backIcon, QString("u\"rl"));
    QCOMPARE(backSignature, QString("<b>"));
}

void TestChatModel::headerColoursAndEscaping() {
    using namespace ChatFormats;
    QVERIFY(header("me", true, View::Conversation).contains("color:#0367b1"));
    QVERIFY(header("you", false, View::History).contains("color:#3da72e"));
    QVERIFY(header("you", false, View::History).contains("width:224px"));
    QTextDocument doc;
    doc.setHtml(header("<i>x</i>", false, View::Conversation));
    QCOMPARE(doc.toPlainText().trimmed(), QString("<i>x</i>"));
    // A time that cannot be read leaves the body empty but keeps the colour style, so no broken
    // date is shown.
    QVERIFY(time("not a time", true, View::Conversation).contains("color:#0367b1;\"></body>"));
    QVERIFY(time("2026-01-02 03:04:05", false, View::Conversation).contains(">2026-01-02 03:04:05<"));
}

void TestChatModel::bodyEscapesBeforeFacesAndBreaks() {
    using namespace ChatFormats;
    ChatContent content;
    content.text = QStringLiteral("<b>a</b>\n[大笑][无此]");
    const QString html = body(content, View::Conversation);
    QVERIFY(!html.contains("<b>"));
    // Escaping has to come first. Done after the line breaks and emoticons were put in, it would
    // turn their own tags into visible text.
    QVERIFY(html.contains("&lt;b&gt;a&lt;/b&gt;<br/>"));
    QVERIFY(html.contains(QStringLiteral("<img src=\":/Face/[大笑]\"/>")));
    // A code with no matching emoticon stays as the user typed it.
    QVERIFY(html.contains(QStringLiteral("[无此]")));
    QVERIFY(html.contains("font-size:16px"));
    QVERIFY(body(content, View::History).contains("font-size:15px"));

    ChatContent withPicture;
    withPicture.text = "x<y" + QString(QChar::ObjectReplacementCharacter) + "&";
    // The key is the placeholder's position in the raw text: "x<y" fills 0 to 2, so the picture is
    // at 3. Escaped, "x&lt;y" is 6 characters long, so positions must be resolved against the
    // unescaped text.
    withPicture.images.insert(3, "/tmp/p.png");
    const QString pictured = body(withPicture, View::Conversation);
    QVERIFY2(pictured.contains("x&lt;y<img src=\"/tmp/p.png\"/>&amp;"), qPrintable(pictured));
}

void TestChatModel::historyNames() {
    using ChatFormats::senderName;
    // The sender's id is compared with the contact's id 7 and the user's own id 1, each followed
    // by the name to show; an id matching neither gets the text for an unknown sender.
    QCOMPARE(senderName("7", "7", "Alias", "1", "Me"), QString("Alias"));
    QCOMPARE(senderName("1", "7", "Alias", "1", "Me"), QString("Me"));
    QCOMPARE(senderName("9", "7", "Alias", "1", "Me"), QStringLiteral("未知发送者"));
}

QTEST_GUILESS_MAIN(TestChatModel)
#include "test_chatmodel.moc"
