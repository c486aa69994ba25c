// A second classroom client for the tests: logs in as the given account against the services named by a
// service.ini, opens class 501 and prints the window's state whenever it changes, one line each:
//   state page=<student page or -1> status=<class status> room=<0|1> name=<teacher name shown>
// It leaves the class and ends when its standard input closes or reads "quit".
//
//   classroom_peer <service.ini> <user id> <account> <nick> <power>
//   classroom_peer --demo     runs the services itself and shows the teacher's classroom with a lesson
#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <memory>
#include <unistd.h>

#include "classhallform.h"
#include "classhalllauncher.h"
#include "classroomtestkit.h"
#include "log.h"
#include "serviceconfig.h"

using namespace ClassroomTestKit;

namespace {
QString StateLine(const ClassHallForm* window) {
    if (!window) return "state closed";
    auto* pages = window->findChild<QStackedWidget*>("stackedWidget_student");
    auto* name = window->findChild<QTextEdit*>("textEdit_teachername");
    return QString("state page=%1 status=%2 room=%3 name=%4")
        .arg(pages->isVisibleTo(const_cast<ClassHallForm*>(window)) ? pages->currentIndex() : -1)
        .arg(window->classInfo().classStatus)
        .arg(window->isInChatRoom() ? 1 : 0)
        .arg(name->toPlainText());
}

void Print(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool demo = argc == 2 && QString(argv[1]) == "--demo";
    if (!demo && argc != 6) {
        std::fprintf(stderr, "usage: %s <service.ini> <user id> <account> <nick> <power> | --demo\n",
                     argv[0]);
        return 2;
    }
    QTemporaryDir work;
    if (!work.isValid() || !QDir::setCurrent(work.path())) return 1;
    LogInit(LOG_DEBUG, 0, nullptr, nullptr);

    std::unique_ptr<Services> services;
    qint64 userId = kTeacher;
    QString account = "teacher", nick = QString::fromUtf8("王老师");
    int power = 1;
    if (demo) {
        services.reset(new Services);
        QString error;
        if (!services->start(work.filePath("service.ini"), &error)) {
            std::fprintf(stderr, "services: %s\n", qPrintable(error));
            return 1;
        }
    } else {
        ServiceConfig::Instance().LoadFrom(QString::fromLocal8Bit(argv[1]));
        userId = QString(argv[2]).toLongLong();
        account = QString::fromLocal8Bit(argv[3]);
        nick = QString::fromLocal8Bit(argv[4]);
        power = QString(argv[5]).toInt();
    }
    if (!Login(userId, account, nick)) {
        Print("login failed");
        return 1;
    }

    auto launcher = std::make_unique<ClassHallLauncher>(nullptr);
    launcher->slot_OnJoinMyClass(Class501(power));

    QString last;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!launcher) return;
        const QString line = StateLine(launcher->classHall());
        if (line != last) Print(last = line);
    });
    poll.start(50);

    if (demo) {
        // Begin the lesson once the window is in; the window then stays for a look.
        auto* begin = new QTimer(&app);
        QObject::connect(begin, &QTimer::timeout, [&, begin] {
            ClassHallForm* window = launcher->classHall();
            if (!window || window->linkState() != 3 || !window->isInChatRoom()) return;
            begin->stop();
            window->move(0, 0);
            window->findChild<QToolButton*>("toolButton_classing")->click();
        });
        begin->start(100);
    } else {
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        QObject::connect(input, &QSocketNotifier::activated, [&, input] {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer) - 1);
            if (n > 0 && !QByteArray(buffer, int(n)).contains("quit")) return;
            input->setEnabled(false);
            poll.stop();
            launcher.reset();
            // The leave requests go out before the links close.
            QTimer::singleShot(300, &app, &QApplication::quit);
        });
    }
    const int code = app.exec();
    launcher.reset();
    Logout();
    if (services) services->stop();
    return code;
}
