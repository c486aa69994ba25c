// A second classroom client for the end-to-end chat-room test, in a process of its own: logs into IM as
// <account> with the service.ini of its working directory, enters <room> with a member extension as the
// classroom builds it, and prints every chat-room signal as one JSON line on stdout. Commands on stdin
// (one a line): "text <words>", "kick <account>", "quit".
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

#include "chatroomjson.h"
#include "chatroommodule.h"
#include "chatroomrecorder.h"
#include "clientmodule.h"
#include "imtestlog.h"
#include "log.h"
#include "logincallback.h"
#include "serviceconfig.h"

namespace {
// Compact output keeps an event on one line. The flush is needed because stdout to a pipe is
// buffered in blocks, and a waiting reader would otherwise see nothing until the buffer fills.
void Say(const QJsonObject& line) {
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

// The first six keys are in the line for any event, and for "notify" the code is the notification
// id. The time tag, the member list and the room information are not printed.
QJsonObject Describe(const ChatRoomRecorder::Event& e) {
    QJsonObject line{{"event", e.name},    {"room", e.room}, {"code", e.code},
                     {"number", e.number}, {"on", e.on},     {"texts", QJsonArray::fromStringList(e.texts)}};
    if (e.name == "notify") {
        QJsonArray targets;
        for (const std::string& target : e.notification.target_ids_)
            targets.append(QString::fromStdString(target));
        line.insert("operator", QString::fromStdString(e.notification.operator_id_));
        line.insert("ext", QString::fromStdString(e.notification.ext_));
        line.insert("targets", targets);
    }
    if (e.name == "info") line.insert("me", QString::fromStdString(e.me.account_id_));
    return line;
}

// The kick reply is only logged: its code is read back from the log.
int KickReplies(qint64 room) {
    // The text has to match the module's log line exactly, spaces included. The room number is
    // part of it, so kicks in other rooms are not counted.
    return LogLines(QString("asynchronous kick out member callback    Roomid =%1 errorcode=").arg(room))
        .size();
}
}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 4) return 2;
    const std::string account = argv[1];
    const qint64 room = QByteArray(argv[2]).toLongLong();
    const std::string nick = argv[3];
    LogInit(0, 0, nullptr, nullptr);
    ClientModule::Init();
    ChatRoomModule::Init();

    // Built before Login, so its connections are in place when the first signal comes. It lives on
    // the main thread, where the event loop runs its slots.
    ChatRoomRecorder recorder;
    recorder.onEvent = [](const ChatRoomRecorder::Event& e) { Say(Describe(e)); };
    QObject::connect(
        nim_zelquor::LoginCallback::GetInstance(), &nim_zelquor::LoginCallback::signal_LoginCallback,
        &recorder,
        [&](nim::NIMResCode code) {
            // A failed login is printed too, and the process then stays up without a room until it
            // is told to quit.
            Say(QJsonObject{{"event", "login"}, {"code", code}});
            if (code != nim::kNIMResSuccess) return;
            const std::string avatar = "http://127.0.0.1/" + account + ".png";
            Json::Value ext(Json::objectValue);
            ext["headicon"] = avatar;
            ext["type"] = 0;
            Json::Value info(Json::objectValue);
            info["nick"] = nick;
            info["avatar"] = avatar;
            // The extension travels as text inside the information, so it is written out as JSON
            // first.
            info["notify_ext"] = ChatRoomJson::Write(ext);
            ChatRoomModule::SetEnterInfo(info);
            ChatRoomModule::Enter(room);
        },
        Qt::BlockingQueuedConnection);
    // The account's sign-in token, handed over by the suite.
    ClientModule::Login(account, qgetenv("KV_TEST_SIGNIN_TOKEN").toStdString());

    // Watching stdin from the event loop keeps the main thread free. A plain blocking read would
    // hold up the slots, and with them the emitting threads that wait for those slots.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &recorder, [&] {
        char buffer[1024];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        // Zero means that stdin was closed, so the process also ends when its parent goes away.
        if (got <= 0) return app.quit();
        for (const QString& command : QString::fromUtf8(buffer, int(got)).split('\n', Qt::SkipEmptyParts)) {
            if (command.startsWith("text ")) {
                ChatRoomModule::SendTextMessage(room, command.mid(5).toStdString());
            } else if (command.startsWith("kick ")) {
                // Counted before the request, so a quick reply still counts as new: with one
                // earlier line, before is 1 and the poll waits for a second.
                const int before = KickReplies(room);
                ChatRoomModule::KickMember(room, command.mid(5).toStdString(), "");
                auto* poll = new QTimer(&recorder);
                // Captures by value, because this handler has returned by the time the timer
                // fires.
                QObject::connect(poll, &QTimer::timeout, [poll, room, before] {
                    const QStringList lines = LogLines(
                        QString("asynchronous kick out member callback    Roomid =%1 errorcode=").arg(room));
                    if (lines.size() <= before) return;
                    // The newest reply is the last line; "errorcode=200" gives 200.
                    const auto match = QRegularExpression("errorcode=(\\d+)").match(lines.last());
                    Say(QJsonObject{{"event", "kickReply"}, {"code", match.captured(1).toInt()}});
                    // Deleted later and not at once, since this code runs inside the timer's own
                    // signal.
                    poll->deleteLater();
                });
                poll->start(50);
            } else if (command == "quit") {
                app.quit();
            }
        }
    });
    const int result = app.exec();
    ChatRoomModule::Cleanup();
    ClientModule::Cleanup();
    return result;
}
