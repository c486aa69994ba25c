/*
 * Runs kvos::DisplayProblem() over a table of DISPLAY values, QT_QPA_PLATFORM values and
 * arguments, and compares its message word for word; an empty message means no complaint. Check()
 * changes the process environment for one call and then puts it back, so rows do not affect each
 * other. The run itself needs a DISPLAY that an X server answers, since the accepted rows use it.
 */
#include <QFile>
#include <QTest>

#include <string>
#include <vector>

#include "displaycheck.h"

namespace {
// A display number no X server here serves: neither its socket nor its lock file exists.
QByteArray UnservedDisplay() {
    // The search has no upper end: if either path for 900 exists it tries 901, and so on.
    for (int n = 900;; ++n)
        if (!QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)) &&
            !QFile::exists(QString("/tmp/.X%1-lock").arg(n)))
            return ":" + QByteArray::number(n);
}

// Runs the check with this environment (an empty value: unset) and these arguments after the program's name.
std::string Check(const QByteArray& display, const QByteArray& platform, QList<QByteArray> args) {
    const QByteArray savedDisplay = qgetenv("DISPLAY"), savedPlatform = qgetenv("QT_QPA_PLATFORM");
    // qgetenv() gives an empty array for both unset and set-but-empty, so this flag is what lets
    // the restore tell them apart.
    const bool hadPlatform = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    display.isEmpty() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", display);
    platform.isEmpty() ? qunsetenv("QT_QPA_PLATFORM") : qputenv("QT_QPA_PLATFORM", platform);
    args.prepend("Vantrel");
    std::vector<char*> argv;
    // The pointers lead into the arrays held by args, so args must stay unchanged until the call
    // returns. With "-display" and ":900", argc is 3 and argv has four entries, the last null.
    for (QByteArray& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string problem = kvos::DisplayProblem(int(args.size()), argv.data());
    // No was-set flag is needed here: the test verifies that DISPLAY is not empty before it calls
    // Check().
    qputenv("DISPLAY", savedDisplay);
    hadPlatform ? qputenv("QT_QPA_PLATFORM", savedPlatform) : qunsetenv("QT_QPA_PLATFORM");
    return problem;
}
}  // namespace

// Why the client would not get its display, told before Qt aborts with its own advice.
class TestDisplayCheck : public QObject {
    Q_OBJECT
private slots:
    void tellsWhyTheDisplayIsNotHad_data() {
        const QByteArray served = qgetenv("DISPLAY");
        const QByteArray unserved = UnservedDisplay();
        const QByteArray refused = "cannot open the display \"" + unserved +
                                   "\": no X server there takes this user's connection (DISPLAY, XAUTHORITY)";
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QList<QByteArray>>("args");
        QTest::addColumn<QByteArray>("problem");
        QTest::newRow("served") << served << QByteArray() << QList<QByteArray>() << QByteArray();
        QTest::newRow("unserved") << unserved << QByteArray() << QList<QByteArray>() << refused;
        QTest::newRow("unset")
            << QByteArray() << QByteArray() << QList<QByteArray>()
            << QByteArray("no display: DISPLAY is not set (run it on a desktop, or under xvfb-run)");
        // DISPLAY alone would be refused here, so an empty message shows that the argument was the
        // one tried.
        QTest::newRow("-display over DISPLAY")
            << unserved << QByteArray() << QList<QByteArray>{"-display", served} << QByteArray();
        QTest::newRow("-display unserved")
            << served << QByteArray() << QList<QByteArray>{"-display", unserved} << refused;
        QTest::newRow("xcb named") << unserved << QByteArray("xcb") << QList<QByteArray>() << refused;
        QTest::newRow("another platform")
            << unserved << QByteArray("offscreen") << QList<QByteArray>() << QByteArray();
        QTest::newRow("-platform") << unserved << QByteArray() << QList<QByteArray>{"-platform", "offscreen"}
                                   << QByteArray();
    }
    void tellsWhyTheDisplayIsNotHad() {
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, platform);
        QFETCH(QList<QByteArray>, args);
        QFETCH(QByteArray, problem);
        // With an empty DISPLAY, Check() would unset it and the "served" row would test the wrong
        // case.
        QVERIFY(!qgetenv("DISPLAY").isEmpty());
        QCOMPARE(QByteArray::fromStdString(Check(display, platform, args)), problem);
    }
};

QTEST_GUILESS_MAIN(TestDisplayCheck)
#include "test_displaycheck.moc"
