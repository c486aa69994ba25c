// Orvindo's whole run with its own dumper, the probe of its parent watch running off the thread's stack.
#include <unistd.h>

#include <QByteArray>
#include <QFile>

#include <chrono>
#include <thread>

#include "orvindo.h"
#include "recurse.h"

int main() {
    QFile ini("service.ini");
    if (!ini.open(QIODevice::WriteOnly)) return 2;
    ini.write("[service]\nLiveAppId=12345\nLiveAppSign=" + QByteArray(64, 'a') + "\n");
    ini.close();
    OrvindoHooks hooks;
    hooks.parentAlive = [] { return Recurse(0) != 0; };
    hooks.keepRunning = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return true;
    };
    hooks.exit = [](int) {};
    const QByteArray pid = QByteArray::number(getpid());
    char program[] = "Orvindo", classId[] = "501", studentId[] = "10002";
    char* argv[] = {program, const_cast<char*>(pid.constData()), classId, studentId, nullptr};
    OrvindoRun(4, argv, hooks);
    return 3;
}
