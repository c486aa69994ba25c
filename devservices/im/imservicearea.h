#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class ImService;
class ImServiceRequest;
class ImServiceSession;

// One area of the IM service (name cards, friends, sessions, messages, chat rooms, ...), in a file of its
// own (imservice_<area>.cpp) that registers it with KV_REGISTER_IM_AREA. The service makes one instance
// of every registered area when it starts, and routes each request name to the area that claimed it.
class ImServiceArea {
public:
    using Handler = std::function<void(const ImServiceRequest&)>;
    using Factory = std::function<ImServiceArea*(ImService&)>;

    explicit ImServiceArea(ImService& service) : m_service(service) {}
    virtual ~ImServiceArea() = default;

    // Reads the area's part of the seed.
    virtual bool start(const QJsonObject& seed, QString* error) {
        Q_UNUSED(seed);
        Q_UNUSED(error);
        return true;
    }
    // Claims request names: handlers[name] = ...; a name claimed twice stops the service from starting.
    virtual void addRequests(QHash<QString, Handler>& handlers) = 0;
    // A client logged in; a logged-in client logged out, was kicked out or went away.
    virtual void loggedIn(ImServiceSession& session) { Q_UNUSED(session); }
    virtual void loggedOut(ImServiceSession& session) { Q_UNUSED(session); }
    // Accounts that hear of `accid`'s changes (its name card, ...), e.g. its friends.
    virtual QStringList watchersOf(const QString& accid) const {
        Q_UNUSED(accid);
        return {};
    }
    // Extra service.ini keys (an HTTP address for pictures, ...).
    virtual QMap<QString, QString> serviceIni() const { return {}; }

    static bool registerArea(const QString& name, Factory factory);
    static QStringList areaNames();
    static ImServiceArea* create(const QString& name, ImService& service);

protected:
    ImService& service() const { return m_service; }

private:
    ImService& m_service;
};

#define KV_REGISTER_IM_AREA(Name, Class)   \
    static const bool kv_im_area_##Class = \
        ImServiceArea::registerArea(Name, [](ImService& s) { return new Class(s); })
