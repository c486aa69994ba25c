#include <QTest>

#include "logfield.h"

// What a client sent, as the services' logs show it.
class TestLogField : public QObject {
    Q_OBJECT
private slots:
    void escapedAndBounded_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("plain") << QByteArray("teacher") << 64 << QByteArray("teacher");
        QTest::newRow("forged line") << QByteArray("a\nFORGED line") << 64 << QByteArray("a\\x0aFORGED line");
        QTest::newRow("terminal escape")
            << QByteArray("\x1b[31mred\r") << 64 << QByteArray("\\x1b[31mred\\x0d");
        QTest::newRow("NUL and DEL") << QByteArray("a\0b\x7f", 4) << 64 << QByteArray("a\\x00b\\x7f");
        // A backslash of the client's cannot pass for an escape.
        QTest::newRow("backslash") << QByteArray("a\\x0ab") << 64 << QByteArray("a\\\\x0ab");
        QTest::newRow("C1 control and line separator") << QByteArray(
                                                              "a\xc2\x9b"
                                                              "b\xe2\x80\xa8")
                                                       << 64 << QByteArray("a\\x9bb\\u2028");
        QTest::newRow("not UTF-8") << QByteArray("a\xff") << 64 << QByteArray("a\xef\xbf\xbd");
        QTest::newRow("names kept") << QByteArray("安妮") << 64 << QByteArray("安妮");
        QTest::newRow("cut") << QByteArray("abcdefgh") << 3 << QByteArray("abc...(8 bytes)");
        QTest::newRow("cut long") << QByteArray(100000, 'x') << 2 << QByteArray("xx...(100000 bytes)");
    }
    void escapedAndBounded() {
        QFETCH(QByteArray, sent);
        QFETCH(int, maxChars);
        QFETCH(QByteArray, logged);
        QCOMPARE(LogField(sent, maxChars), logged);
        // A text is cut by its characters, and says how many it had.
        const QString text = QString::fromUtf8(sent.constData(), sent.size());
        QCOMPARE(LogField(text, maxChars),
                 text.size() > maxChars
                     ? logged.left(maxChars) + "...(" + QByteArray::number(text.size()) + " characters)"
                     : logged);
    }
};

QTEST_GUILESS_MAIN(TestLogField)
#include "test_logfield.moc"
