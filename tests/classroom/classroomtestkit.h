#pragma once

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QWidget>

#include <functional>
#include <memory>

#include "businesspeer.h"
#include "businessserver.h"
#include "classhalllauncher.h"
#include "classiteminfo.h"
#include "devserviceshost.h"
#include "tempworkdir.h"
#include "tipwatcher.h"

namespace google {
namespace protobuf {
class Message;
}
}  // namespace google

// What the classroom tests share: the local services in this process, a logged-in session, a record of
// what the business server received, and a bare IM client that plays another member of a chat room.
class BaseTipWidget;
class ClassHallForm;

namespace ClassroomTestKit {

// Seed accounts and classes (devservices/seed.json).
constexpr qint64 kTeacher = 10001;
constexpr qint64 kStudent = 10002;
constexpr qint64 kStudent2 = 10003;
constexpr int kClass = 501;
constexpr qint64 kRoom = 9501;
constexpr int kPublicClass = 701;
constexpr qint64 kPublicRoom = 9701;

// kelvora-services (business server, IM service, user centre) on their own thread, service.ini written and
// read.
class Services {
public:
    bool start(const QString& iniPath, QString* error);
    void stop();
    BusinessServer* business() const;
    DevServicesHost& host() { return m_host; }

private:
    DevServicesHost m_host;
};

// Logs UserSelf into the user centre, the business server and the IM layer as that seed account, as the
// login window and the main window would.
bool Login(qint64 userId, const QString& account, const QString& nick, const QString& avatar = QString());
// Leaves the IM layer and the business link, before the services stop.
void Logout();

// A class card as the class lists give it.
zq_mainform::ClassItemInfo Card(int classId, qint64 room, int power, const QString& course,
                                const QString& name);
zq_mainform::ClassItemInfo Class501(int power);
zq_mainform::ClassItemInfo Class701(int power);

// The requests the business server received, one line each: the type name and the message's fields.
class BusinessLog {
public:
    using Reply = std::function<void(BusinessServer&, BusinessConnection&, const google::protobuf::Message&)>;

    explicit BusinessLog(BusinessServer* server) : m_server(server) {}
    // Records requests of these types and answers them as the server does.
    void watch(const QStringList& types);
    // Records requests of that type and answers them with `reply` (none when empty).
    void answer(const QString& type, Reply reply);
    QStringList lines() const;
    // Lines of one type.
    QStringList lines(const QString& type) const;
    int count(const QString& type) const { return lines(type).size(); }
    void clear();

private:
    BusinessServer* m_server;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// A bare client of the IM service, for another member of a room: it enters, sends the classroom's
// control messages and kicks, and keeps the pushes it gets.
class ImPeer {
public:
    ImPeer();
    ~ImPeer();

    bool login(const QString& account);
    // 200 or the error code; -1 when no reply came.
    int request(const QString& name, const QJsonObject& args, QJsonObject* data = nullptr);
    // `avatar` and `notifyExt` go with the entry as a client's would.
    bool enterRoom(qint64 room, const QString& nick, const QString& avatar = QString(),
                   const QString& notifyExt = QString());
    // A custom message of the classroom protocol ("2" lesson begun, "3" lesson over, ...).
    bool sendControl(qint64 room, const QString& attach, const QString& ext = QString());
    bool kick(qint64 room, const QString& account);
    // Pushes of that name so far.
    QList<QJsonObject> pushes(const QString& name);

private:
    void readLines();
    QTcpSocket m_socket;
    QByteArray m_buffer;
    qint64 m_nextId = 1;
    QHash<qint64, QJsonObject> m_replies;
    QList<QJsonObject> m_pushes;
};

// A named child of a window; a warning names it when it is missing.
template <typename T>
T* child(QWidget* window, const char* name) {
    T* found = window->findChild<T*>(name);
    if (!found) qWarning() << "no" << name;
    return found;
}

// The session a classroom suite runs in: the services, one logged-in user, the business requests it
// watches, and the launcher that opens class windows as the main window does.
class ClassroomSuite : public QObject {
protected:
    bool startSession(qint64 userId, const QString& account, const QString& nick, QString* error,
                      const QString& avatar = QString());
    void endSession();
    // Starts the services and reads their service.ini.
    virtual bool startServices(const QString& iniPath, QString* error);

    // Opens the class as its card does; the window, not waited for.
    ClassHallForm* open(const zq_mainform::ClassItemInfo& card);
    // Opens the class and waits until it is entered; null when it is not.
    ClassHallForm* enter(const zq_mainform::ClassItemInfo& card);
    static bool entered(ClassHallForm* window);
    // Closes the window as its close button does and waits until it is gone.
    static bool closeWindow(ClassHallForm* window);

    std::unique_ptr<TempWorkDir> m_work;
    Services m_services;
    BusinessServer* m_business = nullptr;
    std::unique_ptr<BusinessLog> m_log;
    std::unique_ptr<ClassHallLauncher> m_launcher;
};

}  // namespace ClassroomTestKit
