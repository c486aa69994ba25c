// The autostart entry: Exec quoting, writing and removing.
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include "autostart.h"
#include "tempworkdir.h"

using kvos::Autostart;

class TestAutostart : public QObject {
    Q_OBJECT
    TempWorkDir m_home;

private slots:
    // Runs before the other tests and moves the configuration directory into the temporary one, so
    // that writing and removing entries never touches the user's own autostart.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8()); }

    void execQuoting_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/opt/kv/Vantrel" << R"("/opt/kv/Vantrel")";
        QTest::newRow("space") << "/home/a b/Vantrel" << R"("/home/a b/Vantrel")";
        // Two layers of escaping apply. Quoting for Exec turns " into \", then the string escape
        // of the desktop entry doubles the backslash, which gives \\" in the file.
        QTest::newRow("quote") << R"(/x/"q"/Vantrel)" << R"("/x/\\"q\\"/Vantrel")";
        // A single % would start a field code such as %f, so each one is doubled.
        QTest::newRow("percent field code") << "/x/%f 100%/Vantrel" << R"("/x/%%f 100%%/Vantrel")";
        QTest::newRow("dollar and backtick") << "/x/$(rm -rf ~)`id`/V" << R"("/x/\\$(rm -rf ~)\\`id\\`/V")";
        // The same two layers: one backslash becomes two by quoting and four by the string escape.
        QTest::newRow("backslash") << R"(/x/a\b/V)" << R"("/x/a\\\\b/V")";
        QTest::newRow("semicolon and ampersand") << "/x/a;b&c/V" << R"("/x/a;b&c/V")";
        // The input has a real line break; the raw string expects a backslash and an n, which
        // keeps the value on one line.
        QTest::newRow("newline") << "/x/a\nb/V" << R"("/x/a\nb/V")";
    }
    void execQuoting() {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(Autostart::execValue(program), exec);
    }

    // Path= is a plain string value: only the desktop-entry escapes, no quotes.
    void pathValue_data() {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("value");
        QTest::newRow("space and quote") << R"(/home/a b/"x")" << R"(/home/a b/"x")";
        QTest::newRow("backslash") << R"(/x/a\b)" << R"(/x/a\\b)";
        QTest::newRow("line break") << "/x/a\nb" << R"(/x/a\nb)";
        // Space after the equals sign is ignored by readers of the format, so a leading one has to
        // be written as \s.
        QTest::newRow("leading space") << " x" << R"(\sx)";
    }
    void pathValue() {
        QFETCH(QString, dir);
        QFETCH(QString, value);
        QCOMPARE(Autostart::stringValue(dir), value);
    }

    void writeAndRemove() {
        const QString program = m_home.path() + "/with space/Vantrel";
        QCOMPARE(Autostart::entryPath("Vantrel"), m_home.path() + "/autostart/Vantrel.desktop");
        // Nothing has been written yet: removing an entry that does not exist counts as success.
        QVERIFY(Autostart::remove("Vantrel"));
        QVERIFY(Autostart::write("Vantrel", program, m_home.path() + "/with space"));
        QVERIFY(Autostart::exists("Vantrel"));
        QFile file(Autostart::entryPath("Vantrel"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        QVERIFY(text.contains("\nExec=\"" + program + "\"\n"));
        QVERIFY(text.contains("\nPath=" + m_home.path() + "/with space\n"));
        // Writing over an existing entry must succeed as well, and one remove() then clears it.
        QVERIFY(Autostart::write("Vantrel", "/other/Vantrel", "/other"));
        QVERIFY(Autostart::remove("Vantrel"));
        QVERIFY(!Autostart::exists("Vantrel"));
    }
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "test_autostart.moc"
