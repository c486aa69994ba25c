/*
 * Stands in as Qt's message handler while a guard lives and queues what Qt says. A fatal message
 * triggers the display check: a problem found is printed and the process exits with 2, otherwise
 * the queue is released and Qt's own handling goes on. The guard's end releases the queue too. The
 * state is global, so one guard at a time.
 */
#include "displayfailure.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "displaycheck.h"

namespace {

struct Held {
    QtMsgType type;
    QByteArray category;
    QString message;
};

std::mutex g_mutex;
int g_argc = 0;
char** g_argv = nullptr;
QtMessageHandler g_previous = nullptr;
std::vector<Held> g_held;

// Puts Qt's own handler back and gives it what was held.
void Release() {
    std::vector<Held> held;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // A second call finds nothing to restore and returns.
        if (!g_previous) return;
        qInstallMessageHandler(g_previous);
        g_previous = nullptr;
        held.swap(g_held);
    }
    // Given out after the lock is dropped, in the order they came.
    for (const Held& message : held)
        qt_message_output(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category.constData()),
                          message.message);
}

void Hold(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        const std::string problem = kvos::DisplayProblem(g_argc, g_argv);
        if (!problem.empty()) {
            std::fprintf(stderr, "Vantrel: %s\n", problem.c_str());
            std::_Exit(2);
        }
        // Another fault: Qt says it, after what it said before, and aborts.
        Release();
        // Release must come first: with Hold still installed, this call would lead straight back
        // here.
        qt_message_output(type, context, message);
        return;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    // The category is copied, since the context may not outlive the call.
    g_held.push_back({type, context.category ? QByteArray(context.category) : QByteArray(), message});
}

}  // namespace

DisplayFailureGuard::DisplayFailureGuard(int argc, char** argv) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_argc = argc;
    g_argv = argv;
    g_previous = qInstallMessageHandler(Hold);
}

DisplayFailureGuard::~DisplayFailureGuard() { Release(); }
