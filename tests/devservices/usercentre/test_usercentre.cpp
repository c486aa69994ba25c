#include <QTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QScopeGuard>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "cuserdatacenterinterface.h"
#include "devserviceshost.h"
#include "httpclient.h"
#include "log.h"
#include "passworddigest.h"
#include "refusallog.h"
#include "serviceconfig.h"
#include "steadyclock.h"
#include "tempworkdir.h"
#include "testlog.h"
#include "usercentre.h"

namespace {
// Throwaway self-signed certificate for 127.0.0.1, only to show that certificates are checked.
const char kTestCert[] = R"(-----BEGIN CERTIFICATE-----
MIIBkTCCATagAwIBAgIUUBWN001BIQVkjt4PGdT5CGzBEqgwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNDE0MTYyNVoYDzIxMjYxMTIw
MTQxNjI1WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAAT5sIkPuFU3c3GsKM+nbmdCOZBqLh1ROA3G5JhuLg0lsdEf4IKyXJUw
kFdStZqOF9O0sqqvfTmlcZQ7H79ycZOXo2QwYjAdBgNVHQ4EFgQUNW7WPkWunFDZ
4hjdUi2qIa51iM0wHwYDVR0jBBgwFoAUNW7WPkWunFDZ4hjdUi2qIa51iM0wDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0kAMEYC
IQDlMbpOQgE67eyb5Drn2/FFN6rNYKqauFWySj5IlNxFwwIhAJAIKWvfgx2SRFZ7
QWp5ZdZVdl3eNvH8CIwwwA7q8HKA
-----END CERTIFICATE-----
)";
const char kTestKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgM+cXF/QRCxrZkaNi
bAtW/1DNb1nXbXSciuwYD1Wly6ahRANCAAT5sIkPuFU3c3GsKM+nbmdCOZBqLh1R
OA3G5JhuLg0lsdEf4IKyXJUwkFdStZqOF9O0sqqvfTmlcZQ7H79ycZOX
-----END PRIVATE KEY-----
)";

// Above 2^32, so a 32-bit read of the id shows.
constexpr qint64 kAnnId = 5000000001LL;
const char kAnn[] = "ann+bob&co=1";

QJsonObject Seed() {
    QJsonObject ann{{"userId", kAnnId},       {"account", kAnn},    {"password", "123456"},
                    {"nick", "安妮"},         {"sex", "f"},         {"email", "ann@example.com"},
                    {"phone", "13800007788"}, {"qq", "qq-7788123"}, {"icon", "http://pics/ann.png"},
                    {"signature", "hello"}};
    QJsonObject bob{
        {"userId", 10002}, {"account", "bob"}, {"password", "bob12345"}, {"nick", "小明"}, {"sex", "m"}};
    // Guessed at by the tests of the wait.
    QJsonObject eve{{"userId", 10003}, {"account", "eve"}, {"password", "eve12345"}, {"nick", "eve"}};
    QJsonObject cal{{"userId", 10004}, {"account", "cal"}, {"password", "cal12345"}, {"nick", "cal"}};
    QJsonArray accounts{ann, bob, eve, cal};
    // Owners under attack, one per attack of the tests.
    for (int i = 0; i < 5; ++i) {
        const QString name = QString("own%1").arg(i);
        accounts.append(QJsonObject{{"userId", 10010 + i}, {"account", name}, {"password", name + "-pw"}});
    }
    return {{"accounts", accounts}};
}

// Serves TLS with the throwaway certificate on a thread of its own.
class TlsServer : public QTcpServer {
protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(QSslCertificate(QByteArray(kTestCert)));
        socket->setPrivateKey(QSslKey(QByteArray(kTestKey), QSsl::Ec));
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }
};

class TlsServerThread {
public:
    TlsServerThread() {
        m_server->moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            m_server,
            [this] { m_port = m_server->listen(QHostAddress::LocalHost, 0) ? m_server->serverPort() : 0; },
            Qt::BlockingQueuedConnection);
    }
    ~TlsServerThread() {
        QMetaObject::invokeMethod(
            m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_port; }

private:
    QThread m_thread;
    TlsServer* m_server = new TlsServer;
    quint16 m_port = 0;
};

// One raw request to a server on another thread; the whole reply until the server closes.
QByteArray Exchange(quint16 port, const QByteArray& request,
                    const QHostAddress& from = QHostAddress::LocalHost) {
    QTcpSocket socket;
    if (!socket.bind(from)) return {};
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return {};
    socket.write(request);
    QByteArray reply;
    while (socket.waitForReadyRead(5000)) reply += socket.readAll();
    return reply + socket.readAll();
}

int HttpStatus(const QByteArray& reply) { return reply.split(' ').value(1).toInt(); }

// A login check with a fresh message id, from `from` (a loopback address): the reply's body, empty without
// one.
QJsonObject CheckReply(quint16 port, const QByteArray& account, const QString& password,
                       const QHostAddress& from = QHostAddress::LocalHost, const QByteArray& device = {}) {
    QTcpSocket socket;
    if (!socket.bind(from)) return {};
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return {};
    socket.write(
        "GET /vodrin/api/userLogin/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() +
        ".htmls?account=" + account.toPercentEncoding() +
        "&passwd=" + QByteArray::fromStdString(PasswordDigest(password)).toPercentEncoding() +
        (device.isEmpty() ? QByteArray() : "&device=" + device.toPercentEncoding()) + " HTTP/1.1\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(15000)) reply += socket.readAll();
    reply += socket.readAll();
    return QJsonDocument::fromJson(reply.mid(reply.indexOf("\r\n\r\n") + 4)).object();
}

// Its "status", -1 without one.
int Check(quint16 port, const QByteArray& account, const QString& password,
          const QHostAddress& from = QHostAddress::LocalHost) {
    return CheckReply(port, account, password, from).value("status").toInt(-1);
}

std::string Escaped(std::string text) {
    UrlEscape(text);
    return text;
}
}  // namespace

class TestUserCentre : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    DevServicesHost m_host;
    UserCentre* m_centre = nullptr;

    // Points both calls at another base address until the returned guard goes.
    std::shared_ptr<void> UseBase(const QString& base) {
        QSettings ini(m_work.file("other.ini"), QSettings::IniFormat);
        ini.clear();
        if (!base.isEmpty()) {
            ini.setValue("service/UserCentreUrl", base);
            ini.setValue("service/AuthCentreUrl", base);
        }
        ini.sync();
        ServiceConfig::Instance().LoadFrom(m_work.file("other.ini"));
        return std::shared_ptr<void>(nullptr,
                                     [](void*) { ServiceConfig::Instance().LoadFrom("service.ini"); });
    }

    // Stops the centre's clock and answers held checks at once, keeping how long each was held. The
    // waits it leaves are of the test's own accounts and networks.
    struct StillClock {
        UserCentre* centre;
        std::atomic<qint64> now{SteadyMs()};
        QMutex lock;
        QList<int> waits;
        explicit StillClock(UserCentre* c) : centre(c) {
            centre->setClock([this] { return now.load(); });
            centre->setTimer([this](int ms, std::function<void()> answer) {
                {
                    QMutexLocker locker(&lock);
                    waits << ms;
                }
                answer();
            });
        }
        ~StillClock() {
            centre->setClock({});
            centre->setTimer({});
        }
        QList<int> waited() {
            QMutexLocker locker(&lock);
            return std::exchange(waits, {});
        }
    };

    LoginVerifyResult Login(const std::string& account, const QString& password) {
        LoginVerifyResult result;
        CUserDataCenterInterface::GetInstance()->LoginVerify(account, PasswordDigest(password), &result);
        return result;
    }

private slots:
    void initTestCase() {
        QVERIFY(LogInit(0, 0, nullptr, nullptr));
        QString error;
        QVERIFY2(m_host.start(Seed(), {"usercentre"}, &error), qPrintable(error));
        m_centre = qobject_cast<UserCentre*>(m_host.service("usercentre"));
        QVERIFY(m_centre);
        QVERIFY(m_host.writeServiceIni("service.ini"));
        ServiceConfig::Instance().LoadFrom("service.ini");
        QVERIFY(ServiceConfig::Instance().Has("UserCentreUrl"));
        QVERIFY(ServiceConfig::Instance().Has("AuthCentreUrl"));
    }
    void cleanupTestCase() { m_host.stop(); }
    void cleanup() { m_centre->setReplyFault(UserCentre::ReplyFault::None); }

    void digest_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("empty") << "" << QByteArray("1B2M2Y8AsgTpgAmY7PhCfg");
        QTest::newRow("123456") << "123456" << QByteArray("4QrcOUm6Wau+VuBX8g+IPg");
        // Latin-1 bytes, not UTF-8 (which would give EoQeS6XjfS+/x4RYxnFK3g).
        QTest::newRow("latin-1") << QString::fromUtf8("pässwörd") << QByteArray("LKZ6Lb86L1LvUSairo+KLw");
    }
    void digest() {
        QFETCH(QString, password);
        QFETCH(QByteArray, digest);
        QCOMPARE(QByteArray::fromStdString(PasswordDigest(password)), digest);
    }

    void urlEscape_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("escaped");
        QTest::newRow("plus") << QByteArray("a+b") << QByteArray("a%2Bb");
        QTest::newRow("ampersand") << QByteArray("a&b") << QByteArray("a%26b");
        QTest::newRow("equals") << QByteArray("a=b") << QByteArray("a%3Db");
        QTest::newRow("kept") << QByteArray("AZaz09-._~") << QByteArray("AZaz09-._~");
        QTest::newRow("blank, slash, percent") << QByteArray(" /%") << QByteArray("%20%2F%25");
        QTest::newRow("utf-8") << QByteArray("中") << QByteArray("%E4%B8%AD");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void urlEscape() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, escaped);
        std::string value = text.toStdString();
        UrlEscape(value);
        QCOMPARE(QByteArray::fromStdString(value), escaped);
    }

    // The account holds "+", "&" and "=" and the digest "+": both reach the server intact only if escaped.
    void loginCheckSucceeds() {
        LoginVerifyResult first = Login(kAnn, "123456");
        QVERIFY(first.ok);
        QCOMPARE(first.code, 0);
        QCOMPARE(first.userId, kAnnId);
        QCOMPARE(first.account, std::string(kAnn));
        QCOMPARE(first.nick, std::string("安妮"));
        QCOMPARE(first.sex, std::string("f"));
        QCOMPARE(first.email, std::string("ann@example.com"));
        QCOMPARE(first.phone, std::string("13800007788"));
        QCOMPARE(first.qq, std::string("qq-7788123"));
        QCOMPARE(first.ico, std::string("http://pics/ann.png"));
        QCOMPARE(first.mark, std::string("hello"));
        QVERIFY(!first.token.empty());

        // The service refuses a message id it has seen, so a second check proves the id is fresh.
        LoginVerifyResult second = Login(kAnn, "123456");
        QVERIFY(second.ok);
        QVERIFY(second.token != first.token);
        QCOMPARE(Login("bob", "bob12345").sex, std::string("m"));
    }

    void failures_data() {
        QTest::addColumn<bool>("login");  // else the profile change
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("code");
        QTest::newRow("login: wrong password") << true << "wrong secret" << 6106;
        QTest::newRow("login: unknown account") << true << "unknown account" << 6106;
        QTest::newRow("login: malformed reply") << true << "truncated" << 0;
        QTest::newRow("login: empty body") << true << "empty" << 0;
        QTest::newRow("login: connection closed") << true << "dropped" << 52;
        QTest::newRow("login: refused connection") << true << "refused" << 7;
        QTest::newRow("login: not configured") << true << "unconfigured" << 3;
        QTest::newRow("modify: wrong token") << false << "wrong secret" << 0;
        QTest::newRow("modify: malformed reply") << false << "truncated" << 0;
        QTest::newRow("modify: empty body") << false << "empty" << 0;
        QTest::newRow("modify: refused connection") << false << "refused" << 7;
        QTest::newRow("modify: not configured") << false << "unconfigured" << 3;
    }
    void failures() {
        QFETCH(bool, login);
        QFETCH(QString, situation);
        QFETCH(int, code);
        std::string token = Login("bob", "bob12345").token;
        QVERIFY(!token.empty());

        std::shared_ptr<void> base;
        if (situation == "truncated") m_centre->setReplyFault(UserCentre::ReplyFault::Truncated);
        if (situation == "empty") m_centre->setReplyFault(UserCentre::ReplyFault::EmptyBody);
        if (situation == "dropped") m_centre->setReplyFault(UserCentre::ReplyFault::Dropped);
        if (situation == "wrong secret") token += "x";
        if (situation == "unconfigured") base = UseBase("");
        if (situation == "refused") {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            const QString address = QString("http://127.0.0.1:%1").arg(closed.serverPort());
            closed.close();
            base = UseBase(address);
        }

        if (login) {
            LoginVerifyResult result = situation == "unknown account"
                                           ? Login("nobody", "123456")
                                           : Login("bob", situation == "wrong secret" ? "wrong" : "bob12345");
            QVERIFY(!result.ok);
            QCOMPARE(result.code, code);
            QCOMPARE(result.userId, qint64(0));
            QVERIFY(result.token.empty() && result.account.empty() && result.nick.empty());
        } else {
            UserDetailModifyResult result;
            CUserDataCenterInterface::GetInstance()->UserBaseDataModify(token, "&nick=" + Escaped("不变"),
                                                                        &result);
            QVERIFY(!result.ok);
            QCOMPARE(result.code, code);
            QVERIFY(result.account.empty() && result.nick.empty());
            // A refusal by the server carries its reason.
            QCOMPARE(result.msg.empty(), situation != "wrong secret");
        }
    }

    void profileChangeSucceeds() {
        const std::string token = Login(kAnn, "123456").token;
        QByteArray picture("\x89PNG\r\n\x1a\n");
        for (int i = 0; i < 40000; ++i) picture += char(i * 7 + 3);  // long enough to need a sized body
        const std::string fields = "&signature=" + Escaped("a&b=c d+e") + "&nick=" + Escaped("新名字") +
                                   "&gender=1&email=" + Escaped("x+y@example.com") + "&base64Photo=" +
                                   Escaped(picture.toBase64(QByteArray::OmitTrailingEquals).toStdString());
        UserDetailModifyResult result;
        CUserDataCenterInterface::GetInstance()->UserBaseDataModify(token, fields, &result);
        QVERIFY(result.ok);
        QCOMPARE(result.code, 0);
        QCOMPARE(result.msg, std::string("success"));
        QCOMPARE(result.account, std::string(kAnn));
        QCOMPARE(result.nick, std::string("新名字"));
        QCOMPARE(result.signature, std::string("a&b=c d+e"));
        QCOMPARE(result.gender, 1);
        QCOMPARE(result.email, std::string("x+y@example.com"));

        // The avatar is served where the reply says.
        std::string served;
        QCOMPARE(HttpClient::GetInstance()->Get(result.icon, served), 0);
        QCOMPARE(QByteArray::fromStdString(served), picture);

        LoginVerifyResult again = Login(kAnn, "123456");
        QCOMPARE(again.nick, std::string("新名字"));
        QCOMPARE(again.sex, std::string("m"));
        QCOMPARE(again.mark, std::string("a&b=c d+e"));
        QCOMPARE(again.ico, result.icon);
    }

    // The test control for a success reply without the user detail: ok, no account, nothing changed.
    void successWithoutUserDetail() {
        const std::string nickBefore = Login("bob", "bob12345").nick;
        const std::string token = Login("bob", "bob12345").token;  // the newer sign-in's
        m_centre->setReplyFault(UserCentre::ReplyFault::NoUserDetail);
        UserDetailModifyResult result;
        CUserDataCenterInterface::GetInstance()->UserBaseDataModify(token, "&nick=" + Escaped("另一个"),
                                                                    &result);
        QVERIFY(result.ok);
        QVERIFY(result.account.empty() && result.nick.empty());
        m_centre->setReplyFault(UserCentre::ReplyFault::None);
        QCOMPARE(Login("bob", "bob12345").nick, nickBefore);
    }

    void logHidesSecretsAndPersonalData() {
        LoginVerifyResult login = Login(kAnn, "123456");
        QVERIFY(login.ok);
        UserDetailModifyResult result;
        CUserDataCenterInterface::GetInstance()->UserBaseDataModify(
            login.token, "&email=" + Escaped("secret.mail@example.com"), &result);
        QVERIFY(result.ok);
        QVERIFY(LogFlush());

        QByteArray log;
        for (const QFileInfo& file : QDir("Log").entryInfoList({"*.log"}))
            log += m_work.read("Log/" + file.fileName());
        QVERIFY(log.contains("request login verify"));
        QVERIFY(log.contains("UserData Center Login Response string,{"));
        QVERIFY(log.contains("\"token\":\"***\"") && log.contains("\"qq\":\"***\""));
        QVERIFY(log.contains("request post string Begin str:token=***&email=***"));
        QVERIFY(log.contains("UserData Center Motify Response string,{"));
        for (const QByteArray& hidden :
             {QByteArray::fromStdString(login.token), QByteArray::fromStdString(login.device),
              QByteArray("4QrcOUm6Wau"), QByteArray("13800007788"), QByteArray("qq-7788123"),
              QByteArray("ann@example.com"), QByteArray("secret.mail")})
            QVERIFY2(!log.contains(hidden), hidden.constData());
    }

    void certificatesAreChecked() {
        if (!QSslSocket::supportsSsl()) QSKIP("no TLS library for the test server");
        TlsServerThread tls;
        QVERIFY(tls.port());
        auto base = UseBase(QString("https://127.0.0.1:%1").arg(tls.port()));
        LoginVerifyResult result = Login("bob", "bob12345");
        QVERIFY(!result.ok);
        QCOMPARE(result.code, 60);  // CURLE_PEER_FAILED_VERIFICATION
    }

    // The service answers bad requests with an HTTP error and keeps serving.
    void malformedRequests_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray login = "GET /vodrin/api/userLogin/%UUID%.htmls?";
        const QByteArray post = "POST /authcenter/userDetail/changeDetail.htmls HTTP/1.1\r\n";
        auto form = [&](const QByteArray& body) { return post + "Content-Length: %LENGTH%\r\n\r\n" + body; };
        QTest::newRow("garbage") << QByteArray("hello\r\n\r\n") << 400;
        QTest::newRow("no version") << QByteArray("GET /\r\n\r\n") << 400;
        QTest::newRow("header without colon") << QByteArray("GET / HTTP/1.1\r\nbroken\r\n\r\n") << 400;
        QTest::newRow("header too long") << "GET / HTTP/1.1\r\nX: " + QByteArray(20000, 'a') << 400;
        QTest::newRow("id not a UUID")
            << QByteArray("GET /vodrin/api/userLogin/1234.htmls?account=bob&passwd=x HTTP/1.1\r\n\r\n")
            << 400;
        QTest::newRow("no passwd") << login + "account=bob HTTP/1.1\r\n\r\n" << 400;
        QTest::newRow("broken escape") << login + "account=%zz&passwd=x HTTP/1.1\r\n\r\n" << 400;
        QTest::newRow("bad length") << post + "Content-Length: -1\r\n\r\n" << 400;
        QTest::newRow("chunked") << post + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" << 411;
        QTest::newRow("gender out of range") << form("token=%TOKEN%&gender=7") << 400;
        QTest::newRow("photo not a picture") << form("token=%TOKEN%&base64Photo=aGVsbG8") << 400;
        QTest::newRow("photo not Base64") << form("token=%TOKEN%&base64Photo=%21%21") << 400;
        QTest::newRow("unknown api path") << QByteArray("GET /vodrin/nothing HTTP/1.1\r\n\r\n") << 404;
        QTest::newRow("web page") << QByteArray("GET /a/ruanjianxiazai/ HTTP/1.1\r\n\r\n") << 200;
        QTest::newRow("wrong method")
            << QByteArray("GET /authcenter/userDetail/changeDetail.htmls HTTP/1.1\r\n\r\n") << 405;
    }
    void malformedRequests() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        request.replace("%UUID%", QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1());
        request.replace("%TOKEN%", QByteArray::fromStdString(Login("bob", "bob12345").token));
        const int bodyStart = request.indexOf("\r\n\r\n") + 4;
        request.replace("%LENGTH%", QByteArray::number(request.size() - bodyStart));
        QCOMPARE(HttpStatus(Exchange(m_centre->port(), request)), status);
        QVERIFY(Login("bob", "bob12345").ok);
    }

    // Accounts are compared whole and counted as the account they sign in to: one with a control
    // character, a NUL above all, or one that decoding would change (a byte-order mark, a broken
    // sequence), is refused even with the password of the account it reads as.
    void oddAccountTextRefused_data() {
        QTest::addColumn<QByteArray>("account");
        QTest::newRow("NUL then another account") << QByteArray("bob\0ann", 7);
        QTest::newRow("NUL at the end") << QByteArray("bob\0", 4);
        QTest::newRow("line feed") << QByteArray("bob\n");
        QTest::newRow("byte-order mark") << QByteArray(
            "\xef\xbb\xbf"
            "bob");
        QTest::newRow("broken sequence") << QByteArray("bob\xff");
        QTest::newRow("overlong letter") << QByteArray("bo\xc1\xa2");
    }
    void oddAccountTextRefused() {
        QFETCH(QByteArray, account);
        const LoginVerifyResult result = Login(account.toStdString(), "bob12345");
        QVERIFY(!result.ok);
        QCOMPARE(result.code, 400);
        QVERIFY(Login("bob", "bob12345").ok);
    }

    // A message id is refused only while a check with it is held: one answered at once keeps nothing, so
    // the ids kept are bounded by the held checks.
    void messageIdIsRefusedWhileHeld() {
        StillClock clock(m_centre);
        auto request = [](const QByteArray& account) {
            return "GET /vodrin/api/userLogin/" +
                   QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() +
                   ".htmls?account=" + account + "&passwd=x HTTP/1.1\r\n\r\n";
        };
        const QHostAddress from("127.0.7.1");
        const quint16 port = m_centre->port();
        const QByteArray atOnce = request("bob");
        for (int i = 0; i < 2; ++i) {
            const QByteArray reply = Exchange(port, atOnce, from);
            QCOMPARE(HttpStatus(reply), 200);
            QVERIFY(reply.contains("\"status\":6106"));
        }
        for (int i = 0; i <= UserCentre::kFreeGuesses; ++i)
            QCOMPARE(Check(port, "own4", "guess", from), 6106);
        const QByteArray held = request("own4");
        QVERIFY(Exchange(port, held, from).contains("\"status\":6108"));
        QCOMPARE(clock.waited(), QList<int>{UserCentre::kFirstWaitMs});
        QCOMPARE(HttpStatus(Exchange(port, held, from)), 400);
        clock.now += UserCentre::kFirstWaitMs;
        QCOMPARE(HttpStatus(Exchange(port, held, from)), 200);
    }

    // A well-formed device proof costs a made-up name the same MAC work as a known account.
    void deviceProofCostsAlike() {
        const QByteArray proof = QByteArray(32, 'a') + '.' + QByteArray(64, 'b');
        auto macs = [&](const QByteArray& account) {
            const int before = m_centre->deviceMacsComputed();
            CheckReply(m_centre->port(), account, "guess", QHostAddress("127.0.6.1"), proof);
            return m_centre->deviceMacsComputed() - before;
        };
        QCOMPARE(macs("bob"), 1);
        QCOMPARE(macs("no-such-account"), 1);
    }

    // After five wrong passwords in a row, each further one makes the account wait, from whatever address,
    // before its next check is judged, twice as long each time up to the cap. A check in the wait is held
    // and then read: the right password passes, a wrong one is told how long to wait, never that the
    // password is wrong. Another account is not held up.
    void wrongPasswordsMakeTheAccountWait() {
        StillClock clock(m_centre);
        std::atomic<qint64>& now = clock.now;
        auto waited = [&] { return clock.waited(); };
        const quint16 port = m_centre->port();
        const QHostAddress other("127.0.0.2");
        for (int i = 0; i <= UserCentre::kFreeGuesses; ++i) QCOMPARE(Check(port, "eve", "guess"), 6106);
        QCOMPARE(waited(), QList<int>());
        // The right password in the wait: accepted once it ends.
        QCOMPARE(Check(port, "eve", "eve12345"), 0);
        QCOMPARE(waited(), QList<int>{1000});

        for (int i = 0; i <= UserCentre::kFreeGuesses; ++i) QCOMPARE(Check(port, "eve", "guess"), 6106);
        // Guesses in the wait are held to its end, then told to wait longer.
        const QList<int> held{1000, 3000, 7000};
        for (int i = 0; i < held.size(); ++i) {
            const QJsonObject reply = CheckReply(port, "eve", "guess");
            QCOMPARE(reply.value("status").toInt(), 6108);
            QCOMPARE(reply.value("retryAfter").toInt(), 2 << i);
            QCOMPARE(waited(), QList<int>{held[i]});
        }
        // Queued past what a client waits for: told when to come back, not judged.
        const QJsonObject far = CheckReply(port, "eve", "eve12345");
        QCOMPARE(far.value("status").toInt(), 6108);
        QCOMPARE(far.value("retryAfter").toInt(), 15);
        QCOMPARE(waited(), QList<int>());
        // The account waits whatever the address; other accounts do not.
        QCOMPARE(Check(port, "eve", "eve12345", other), 6108);
        QCOMPARE(Check(port, "bob", "bob12345"), 0);
        QCOMPARE(Check(port, "nobody", "guess"), 6106);
        QCOMPARE(waited(), QList<int>());

        now += 15000;
        QCOMPARE(Check(port, "eve", "guess"), 6106);  // the wait is over: judged at once, and costs the cap
        now += UserCentre::kMaxWaitMs;
        QCOMPARE(Check(port, "eve", "eve12345"), 0);
        QCOMPARE(Check(port, "eve", "guess"), 6106);  // the count started again
        QCOMPARE(waited(), QList<int>());
    }

    // Whoever guesses at an account, from however many addresses, the owner's usual client (with the device
    // proof of its last sign-in) is judged at once; without the proof, or with another account's, the
    // owner waits like the guessers.
    void ownerIsJudgedAtOnceWhileOthersGuess_data() {
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QStringList>("guessers");
        QTest::addColumn<int>("guesses");
        QStringList spread;
        for (int i = 0; i < 200; ++i) spread << QString("127.%1.%2.1").arg(10 + i / 100).arg(i % 100);
        QTest::newRow("200 addresses of 127/8") << QByteArray("own0") << "127.0.3.1" << spread << 400;
        QTest::newRow("the owner's address")
            << QByteArray("own1") << "127.0.1.1" << QStringList{"127.0.1.1"} << 40;
        QTest::newRow("the owner's /24")
            << QByteArray("own2") << "127.0.2.1" << QStringList{"127.0.2.2", "127.0.2.3"} << 40;
    }
    void ownerIsJudgedAtOnceWhileOthersGuess() {
        QFETCH(QByteArray, account);
        QFETCH(QString, owner);
        QFETCH(QStringList, guessers);
        QFETCH(int, guesses);
        const quint16 port = m_centre->port();
        const QHostAddress from(owner);
        const QString password = QString::fromLatin1(account) + "-pw";
        const QByteArray bobs = CheckReply(port, "bob", "bob12345").value("device").toString().toLatin1();
        const QJsonObject first = CheckReply(port, account, password, from);
        QCOMPARE(first.value("status").toInt(), 0);
        const QByteArray proof = first.value("device").toString().toLatin1();
        QVERIFY(!proof.isEmpty() && !bobs.isEmpty() && proof != bobs);

        StillClock clock(m_centre);
        int judgedAtOnce = 0;
        for (int i = 0; i < guesses; ++i) {
            const int status = Check(port, account, "guess", QHostAddress(guessers[i % guessers.size()]));
            QVERIFY2(status == 6106 || status == 6108, qPrintable(QString::number(status)));
            judgedAtOnce += status == 6106;
        }
        QCOMPARE(judgedAtOnce, UserCentre::kFreeGuesses + 1);
        clock.waited();

        const QJsonObject answer = CheckReply(port, account, password, from, proof);
        QCOMPARE(answer.value("status").toInt(), 0);
        QCOMPARE(clock.waited(), QList<int>());
        QCOMPARE(answer.value("device").toString().toLatin1(), proof);

        QByteArray forged = proof;
        forged[forged.size() - 1] = forged.endsWith('0') ? '1' : '0';
        for (const QByteArray& other : {QByteArray(), bobs, forged})
            QCOMPARE(CheckReply(port, account, password, from, other).value("status").toInt(), 6108);
    }

    // An unknown account is throttled exactly as a known one: the same answers, held as long.
    void unknownAccountsAreThrottledAlike() {
        StillClock clock(m_centre);
        auto attack = [&](const QByteArray& account, const QHostAddress& from) {
            QList<QPair<int, int>> answers;
            for (int i = 0; i < 12; ++i) {
                const QJsonObject reply = CheckReply(m_centre->port(), account, "guess", from);
                answers << qMakePair(reply.value("status").toInt(), reply.value("retryAfter").toInt());
            }
            return qMakePair(answers, clock.waited());
        };
        const auto known = attack("own3", QHostAddress("127.0.4.1"));
        QCOMPARE(known.first.last().first, 6108);
        QCOMPARE(attack("nobody-at-all", QHostAddress("127.0.5.1")), known);
    }

    // A flood of refused checks writes a bounded number of lines, then one with the count of the rest.
    void refusalsAreLoggedAtABoundedRate() {
        StillClock clock(m_centre);
        const QByteArray refused = "GET /vodrin/api/userLogin/1234.htmls?account=x&passwd=y HTTP/1.1\r\n\r\n";
        const QString kind = "usercentre: bad login check";
        const int before = LogLineCount(kind);
        for (int i = 0; i < 300; ++i) QCOMPARE(HttpStatus(Exchange(m_centre->port(), refused)), 400);
        QVERIFY2(LogLineCount(kind) - before <= RefusalLog::kLinesPerInterval,
                 qPrintable(QString::number(LogLineCount(kind))));
        clock.now += RefusalLog::kIntervalMs;
        QCOMPARE(HttpStatus(Exchange(m_centre->port(), refused)), 400);
        QCOMPARE(LogLinesWith(kind).filter("more refused").size(), 1);
    }

    // The client shows the proof of its last sign-in and keeps it.
    void clientShowsItsDeviceProof() {
        const LoginVerifyResult first = Login("bob", "bob12345");
        QVERIFY(first.ok && !first.device.empty());
        LoginVerifyResult again;
        CUserDataCenterInterface::GetInstance()->LoginVerify("bob", PasswordDigest("bob12345"), &again,
                                                             first.device);
        QVERIFY(again.ok);
        QCOMPARE(again.device, first.device);
    }

    // The wait is real and holds up no other request meanwhile.
    void waitIsReal() {
        for (int i = 0; i <= UserCentre::kFreeGuesses; ++i)
            QCOMPARE(Check(m_centre->port(), "cal", "guess"), 6106);
        QElapsedTimer clock;
        clock.start();
        std::atomic<int> status{-1};
        std::thread owner([&] { status = Check(m_centre->port(), "cal", "cal12345"); });
        const int otherStatus = Check(m_centre->port(), "bob", "bob12345");
        const qint64 other = clock.elapsed();
        owner.join();  // before any check: a joinable thread's end would abort the suite
        QCOMPARE(otherStatus, 0);
        QCOMPARE(status.load(), 0);
        QVERIFY2(clock.elapsed() >= UserCentre::kFirstWaitMs / 2 && other < UserCentre::kFirstWaitMs,
                 qPrintable(QString("%1 ms, other %2 ms").arg(clock.elapsed()).arg(other)));
    }
};

QTEST_GUILESS_MAIN(TestUserCentre)
#include "test_usercentre.moc"
