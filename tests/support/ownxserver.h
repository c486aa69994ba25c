#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// An X server of the suite's own (Xvfb), for suites that change what runs on the screen (a window or a
// compositing manager) and must not do it to the display other suites share. Start it before the
// application: DISPLAY then names it. Without Xvfb the suite runs offscreen and fails.
class OwnXServer {
public:
    ~OwnXServer();
    bool start(const char* screen = "1600x1000x24");
    QByteArray display() const { return m_display; }

    // Starts a program on this server (a window or compositing manager); stopped with the server at the
    // latest. Null when it cannot start.
    QProcess* run(const QString& program, const QStringList& arguments = QStringList());
    void stop(QProcess* process);

private:
    qint64 m_pid = 0;
    QByteArray m_display;
    QList<QProcess*> m_programs;
};

// main for a suite on its own X server.
#define KV_OWN_X_SERVER_MAIN(TestObject)                              \
    int main(int argc, char* argv[]) {                                \
        OwnXServer server;                                            \
        if (!server.start()) qputenv("QT_QPA_PLATFORM", "offscreen"); \
        QApplication app(argc, argv);                                 \
        TestObject test(&server);                                     \
        return QTest::qExec(&test, argc, argv);                       \
    }
