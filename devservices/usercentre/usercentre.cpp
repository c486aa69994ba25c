/*
 * Answers a client's login checks, profile changes and avatar requests over HTTP, from accounts
 * and pictures held in memory. start() loads the accounts from the seed, listens, and only then
 * forms addresses from baseUrl(). handle() picks the method by path; loginCheck() asks the
 * throttle when a check is judged and hands out a token and a device proof, and changeDetail()
 * finds the account again by that token. Each finished reply can still be altered or dropped by
 * spoil(), according to m_fault.
 */
#include "usercentre.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QtDebug>

#include <algorithm>

#include "accountname.h"
#include "log.h"
#include "refusallog.h"
#include "seedavatars.h"
#include "signins.h"

KV_REGISTER_DEVSERVICE("usercentre", UserCentre);

namespace {
const QByteArray kLoginPrefix = "/vodrin/api/userLogin/";
const QByteArray kLoginSuffix = ".htmls";
const QByteArray kChangeDetailPath = "/authcenter/userDetail/changeDetail.htmls";
const QByteArray kAvatarPrefix = "/avatar/";

// An avatar below 1 MiB grows by a third in Base64 and again when escaped.
constexpr qint64 kMaxBodyBytes = 8 * 1024 * 1024;

QByteArray Json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// The value of a hex digit in either case, or -1, which Unescape takes for a broken escape.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form rules: "+" is a blank, "%" takes two hex digits; false on a broken escape.
bool Unescape(const QByteArray& in, QByteArray* out) {
    out->clear();
    for (int i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            out->append(' ');
        } else if (c == '%') {
            // Both digits must lie inside the text: in "a%4" the "%" is at 1, and 1 + 2 reaches
            // the size 3, so it is refused. A whole "%41" gives 4 * 16 + 1 = 65, the letter A.
            if (i + 2 >= in.size()) return false;
            const int hi = HexDigit(in[i + 1]), lo = HexDigit(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out->append(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out->append(c);
        }
    }
    return true;
}

// Splits before unescaping, so "%26" and "%3D" can stand for "&" and "=" inside a key or value. A
// field without "=" gets an empty value, and of a repeated field the last one counts. On false,
// the fields read so far stay in the hash.
bool DecodeForm(const QByteArray& text, QHash<QByteArray, QByteArray>* fields) {
    for (const QByteArray& pair : text.split('&')) {
        if (pair.isEmpty()) continue;
        const int eq = pair.indexOf('=');
        QByteArray key, value;
        if (!Unescape(eq < 0 ? pair : pair.left(eq), &key)) return false;
        if (eq >= 0 && !Unescape(pair.mid(eq + 1), &value)) return false;
        fields->insert(key, value);
    }
    return true;
}

// The form in which the "passwd" field is compared: the 16 bytes of the MD5 digest as 22 Base64
// characters, without the closing "==". Changing the encoding or the padding here makes each login
// fail.
QByteArray PasswordDigest(const QString& password) {
    return QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Md5)
        .toBase64(QByteArray::OmitTrailingEquals);
}

// Goes by the leading bytes alone. The result ends the file name, and avatar() picks the content
// type by that ending, so a new format needs a change in both places.
const char* PictureExtension(const QByteArray& data) {
    if (data.startsWith("\x89PNG\r\n\x1a\n")) return "png";
    if (data.startsWith("\xff\xd8\xff")) return "jpg";
    return nullptr;
}

}  // namespace

UserCentre::UserCentre(QObject* parent)
    : DevService(parent),
      m_http(
          "usercentre", kMaxBodyBytes, [this](const HttpRequest& request) { return handle(request); }, this) {
    m_http.setReplyFilter([this](HttpReply& reply) { return spoil(reply); });
    // A fresh key, used unless start() finds one kept from an earlier run. The size set here is
    // also the size a kept key must have.
    m_deviceKey.resize(32);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(m_deviceKey.data()),
                                          m_deviceKey.size() / 4);
    // Random of its own: the device proofs' key is no password to be digested.
    QByteArray decoy(16, '\0');
    // Hex keeps the decoy within Latin-1, so PasswordDigest converts it without loss.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(decoy.data()), decoy.size() / 4);
    m_decoyPassword = QString::fromLatin1(decoy.toHex());
}

UserCentre::~UserCentre() = default;

// Runs f on the thread this object lives on and returns once it is done, so callers may capture
// their arguments by reference. The direct call is needed there: a blocking queued call to one's
// own thread would deadlock. From another thread the call waits until this object's event loop
// gets to it.
template <typename F>
void UserCentre::onOwnThread(F&& f) {
    if (QThread::currentThread() == thread())
        f();
    else
        QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

void UserCentre::setClock(std::function<qint64()> clock) {
    onOwnThread([&] { SignIns::onThisThread().setClock(clock); });
}

void UserCentre::setTimer(HttpEndpoint::Timer timer) {
    onOwnThread([&] { m_http.setTimer(timer); });
}

// Base64, because JSON has no type for raw bytes. start() reads the same "deviceKey" back, so
// device proofs handed out before a restart still hold after it.
QJsonObject UserCentre::keptState() const {
    return {{"deviceKey", QString::fromLatin1(m_deviceKey.toBase64())}};
}

bool UserCentre::start(const QJsonObject& seed, QString* error) {
    const QByteArray deviceKey =
        QByteArray::fromBase64(DevServiceKept(seed, name()).value("deviceKey").toString().toLatin1());
    // A missing or broken kept key decodes to another length, and the random key from the
    // constructor stays; proofs made with an older key then count as no proof.
    if (deviceKey.size() == m_deviceKey.size()) m_deviceKey = deviceKey;
    for (const QJsonValue& value : seed.value("accounts").toArray()) {
        const QJsonObject entry = value.toObject();
        Account account;
        account.account = entry.value("account").toString();
        account.userId = entry.value("userId").toVariant().toLongLong();
        // The first entry of a name wins over later ones. A userId of 0 cannot be allowed in:
        // changeDetail() reads 0 as a token without an owner.
        if (account.account.isEmpty() || account.userId <= 0 || m_accounts.contains(account.account)) {
            qWarning() << "usercentre: seed account skipped:" << Json(entry);
            continue;
        }
        account.password = entry.value("password").toString();
        account.nick = entry.value("nick").toString();
        const QString sex = entry.value("sex").toString();
        // The same codes changeDetail() takes and returns as "gender": 1 for "m", 2 for "f", 0 for
        // anything else.
        account.gender = sex == "m" ? 1 : sex == "f" ? 2 : 0;
        account.email = entry.value("email").toString();
        account.phone = entry.value("phone").toString();
        account.qq = entry.value("qq").toString();
        account.icon = entry.value("icon").toString();
        account.signature = entry.value("signature").toString();
        m_accounts.insert(account.account, account);
    }

    const int port = seed.value("ports").toObject().value("usercentre").toInt(0);
    // The port may be 0 in the seed, so addresses are built only after listening has succeeded. An
    // icon made from baseUrl() earlier could name the wrong port.
    if (!m_http.listen(static_cast<quint16>(port), error, DevServiceListenAddress(seed))) return false;
    SeedAvatars::setServer(baseUrl());
    // Seed avatars are served like uploaded ones; an "icon" given in the seed wins.
    for (const QJsonValue& value : seed.value("accounts").toArray()) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value("avatar").toString();
        auto it = m_accounts.find(entry.value("account").toString());
        if (name.isEmpty() || it == m_accounts.end()) continue;
        const QByteArray picture = SeedAvatars::picture(name);
        if (picture.isEmpty()) {
            qWarning() << "usercentre: no seed avatar" << name;
            continue;
        }
        // Stored under the bare name, since handle() cuts the "/avatar/" prefix off before it asks
        // avatar(). The picture is served even when the account keeps an icon of its own.
        m_avatars.insert(name.toLatin1(), picture);
        if (it->icon.isEmpty()) it->icon = SeedAvatars::url(name);
    }
    return true;
}

QMap<QString, QString> UserCentre::serviceIni() const {
    // The maker's web pages (register, find password, download, home) are served here too.
    return {{"UserCentreUrl", baseUrl()},
            {"AuthCentreUrl", baseUrl()},
            {"UserWebSite", baseUrl()},
            {"DownloadSite", baseUrl()},
            {"CourseWebPage", baseUrl() + "/course/"},
            {"HomePage", baseUrl() + "/"}};
}

// The first path that matches decides, and a wrong method on it gives 405 rather than falling
// through to the pages below.
UserCentre::Reply UserCentre::handle(const HttpRequest& request) {
    const QByteArray& method = request.method;
    const QByteArray& path = request.path;
    const QByteArray& query = request.query;
    const QByteArray& body = request.body;
    auto notAllowed = [] { return Reply{405, "application/json;charset=UTF-8", Json({{"status", 405}})}; };

    // The prefix has no dot and the suffix starts with one, so the two cannot overlap and the
    // length left for the message id is not negative.
    if (path.startsWith(kLoginPrefix) && path.endsWith(kLoginSuffix)) {
        if (method != "GET") return notAllowed();
        return loginCheck(
            path.mid(kLoginPrefix.size(), path.size() - kLoginPrefix.size() - kLoginSuffix.size()), query,
            QHostAddress(request.peer));
    }
    if (path == kChangeDetailPath) {
        if (method != "POST") return notAllowed();
        return changeDetail(body);
    }
    if (path.startsWith(kAvatarPrefix)) {
        if (method != "GET") return notAllowed();
        return avatar(path.mid(kAvatarPrefix.size()));
    }
    // Unknown paths below the two service prefixes are left out, so that a client calling a wrong
    // one gets a 404 in JSON and not a web page with status 200.
    if (method == "GET" && !path.startsWith("/vodrin/") && !path.startsWith("/authcenter/"))
        return {200, "text/html;charset=UTF-8",
                "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Kelvora</title></head>"
                "<body><p>Kelvora: local stand-in of the web site.</p></body></html>"};
    return {404, "application/json;charset=UTF-8", Json({{"status", 404}, {"msg", "no such page"}})};
}

// Malformed checks are answered with 400 before the throttle sees them and count for nothing. A
// well-formed one is judged at once, but its answer carries the delay until judgedAt; refusals by
// password or throttle are HTTP 200 with a status in the body.
UserCentre::Reply UserCentre::loginCheck(const QByteArray& messageId, const QByteArray& query,
                                         const QHostAddress& caller) {
    auto bad = [](const char* why) {
        RefusalLog::write(LOG_DEBUG, "usercentre: bad login check", "%s", why);
        return Reply{400, "application/json;charset=UTF-8", Json({{"status", 400}, {"msg", why}})};
    };
    static const QRegularExpression uuid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    if (!uuid.match(QString::fromLatin1(messageId)).hasMatch()) return bad("message id is not a UUID");
    QHash<QByteArray, QByteArray> fields;
    if (!DecodeForm(query, &fields)) return bad("broken escape in the query");
    // Only presence is tested here. An empty passwd goes on and is judged as a wrong guess, since
    // a digest is 22 characters long.
    if (!fields.contains("account") || !fields.contains("passwd"))
        return bad("account and passwd are needed");
    const QByteArray account = fields.value("account");
    if (HasControlCharacter(account)) return bad("control character in the account");
    // A name is counted as the account it signs in to: one that decoding changes (a byte-order mark
    // dropped, a broken sequence replaced) would sign in to an account while counted as another name.
    const QString name = QString::fromUtf8(account.constData(), account.size());
    if (name.toUtf8() != account) return bad("account is not plain UTF-8");
    SignIns& signIns = SignIns::onThisThread();
    const qint64 now = signIns.now();
    // Only a held check keeps its id, until it is answered.
    if (m_throttle.holding(messageId, now)) return bad("message id used before");

    // An unknown account goes the same way as a known one, digest, device proof and throttle alike: no
    // answer, and no time taken, tells which accounts exist.
    auto it = m_accounts.constFind(name);
    const bool known = it != m_accounts.constEnd();
    const bool digestMatches =
        SignIns::sameSecret(PasswordDigest(known ? it->password : m_decoyPassword), fields.value("passwd"));
    // Both are needed: a digest that matched the decoy would still belong to no account, and the
    // iterator used below would point at nothing.
    const bool right = known && digestMatches;
    const QByteArray proof = fields.value("device");
    const quint64 proven = provenDevice(name, proof);
    const quint64 device = known ? proven : 0;

    // Called once for each check, as it both decides and counts. The message id is passed on so
    // that holding() can refuse a second check under the same id while this one waits.
    const GuessThrottle::Verdict verdict =
        m_throttle.judge({account, caller, device, known}, right, now, messageId);
    auto tooMany = [](qint64 waitMs) {
        // Rounded up, so that a client coming back after that many seconds is not early: 1 ms
        // gives 1, 1000 ms gives 1 and 1001 ms gives 2.
        const int seconds = int((waitMs + 999) / 1000);
        return Reply{200, "application/json;charset=UTF-8",
                     Json({{"status", kStatusTooManyAttempts},
                           {"msg", QString("尝试次数过多，请%1秒后再试").arg(seconds)},
                           {"retryAfter", seconds}})};
    };
    if (!verdict.read) {
        RefusalLog::write(LOG_NOTE, "usercentre: login check held off", "come back in %lld ms",
                          static_cast<long long>(verdict.judgedAt - now));
        return tooMany(verdict.judgedAt - now);
    }
    // Fits an int: a check that is read waits at most the largest maxWaitMs of its lanes, 8000 ms.
    const int delayMs = int(verdict.judgedAt - now);
    if (!right) {
        RefusalLog::write(LOG_NOTE, "usercentre: login refused",
                          "wrong account or password, judged after %d ms", delayMs);
        // Judged when the caller's wait ends: a guess sent during it learns nothing sooner.
        Reply reply = delayMs > 0
                          ? tooMany(verdict.nextAt - verdict.judgedAt)
                          : Reply{200, "application/json;charset=UTF-8",
                                  Json({{"status", kStatusWrongPassword}, {"msg", "账号或密码错误"}})};
        // The reply leaves at judgedAt, which is why the wait it names runs from there and not
        // from now. Held for 2 s with the next check due 4 s after judgement, it goes out after 2
        // s and says 4.
        reply.delayMs = delayMs;
        return reply;
    }

    const QByteArray token = signIns.signIn(it->userId, it->account);
    // The client's names for these fields differ between the two answers: "sex", "ico" and "mark"
    // here are "gender", "icon" and "signature" in changeDetail(). A new field has to be added to
    // each under its own name.
    const QJsonObject detail{{"userId", it->userId}, {"account", it->account}, {"nick", it->nick},
                             {"sex", it->gender},    {"email", it->email},     {"phone", it->phone},
                             {"qq", it->qq},         {"ico", it->icon},        {"mark", it->signature}};
    // The device keeps its proof; a device without one gets its own.
    Reply reply{200, "application/json;charset=UTF-8",
                Json({{"status", 0},
                      {"msg", "success"},
                      {"token", QString::fromLatin1(token)},
                      {"device", QString::fromLatin1(device ? proof : newDeviceProof(it->account))},
                      {"data", QJsonObject{{"userDetail", detail}}}})};
    reply.delayMs = delayMs;
    return reply;
}

// Binds a device to one account: the name is part of the text, so a proof made for one account
// fails for another. The zero byte marks where the name ends.
QByteArray UserCentre::deviceMac(const QString& account, const QByteArray& device) const {
    ++m_deviceMacs;
    return QMessageAuthenticationCode::hash(account.toUtf8() + '\0' + device, m_deviceKey,
                                            QCryptographicHash::Sha256)
        .toHex();
}

// 16 random bytes as 32 hex digits, a dot and the 64 hex digits of the MAC, 97 characters in all.
// Nothing is stored for it; provenDevice() recomputes the MAC from the first part.
QByteArray UserCentre::newDeviceProof(const QString& account) const {
    QByteArray device(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(device.data()), device.size() / 4);
    const QByteArray hex = device.toHex();
    return hex + '.' + deviceMac(account, hex);
}

// Gives the key the throttle counts this device under, from the first 16 hex digits (64 bits) of
// the MAC, or 0 when the proof does not hold. It needs no account to exist, so loginCheck() can
// call it for made-up names too.
quint64 UserCentre::provenDevice(const QString& account, const QByteArray& proof) const {
    const int dot = proof.indexOf('.');
    // An absent proof has no dot, so it ends here too, before a MAC is computed.
    if (dot != 32 || proof.size() != 32 + 1 + 64) return 0;
    const QByteArray mac = proof.mid(dot + 1);
    if (!SignIns::sameSecret(deviceMac(account, proof.left(dot)), mac)) return 0;
    // The MAC names the device of this account; none is 0, which would mean "unproven".
    return qMax<quint64>(1, mac.left(16).toULongLong(nullptr, 16));
}

// Changes only the fields the form contains and answers with the whole profile as it then stands.
// The account comes from the token alone; the form cannot name another.
UserCentre::Reply UserCentre::changeDetail(const QByteArray& body) {
    auto bad = [](const char* why) {
        return Reply{400, "application/json;charset=UTF-8", Json({{"status", 400}, {"msg", why}})};
    };
    QHash<QByteArray, QByteArray> fields;
    if (!DecodeForm(body, &fields)) return bad("broken escape in the form");
    const SignIns& signIns = SignIns::onThisThread();
    const qint64 owner = signIns.userOf(fields.value("token"));
    auto found = owner ? m_accounts.find(signIns.accountOf(owner)) : m_accounts.end();
    if (found == m_accounts.end())
        return {200, "application/json;charset=UTF-8",
                Json({{"status", kStatusBadToken}, {"msg", "token无效"}})};
    Account& account = *found;
    // This fault answers before the form's values are checked or stored: the client is told of
    // success, without "data", and the account stays as it was.
    if (static_cast<ReplyFault>(m_fault.load()) == ReplyFault::NoUserDetail)
        return {200, "application/json;charset=UTF-8", Json({{"status", 0}, {"msg", "success"}})};

    // Everything is checked before anything changes.
    if (fields.contains("nick") && QString::fromUtf8(fields.value("nick")).trimmed().isEmpty())
        return bad("nick is empty");
    // Compared as text, so " 1" or "01" is refused and the toInt() further down has nothing left
    // to fail on.
    if (fields.contains("gender") && !QByteArrayList{"0", "1", "2"}.contains(fields.value("gender")))
        return bad("gender is not 0, 1 or 2");
    QByteArray picture;
    const char* extension = nullptr;
    if (fields.contains("base64Photo")) {
        // With this option a stray character fails the decoding instead of being skipped. An empty
        // photo field decodes, but has no known leading bytes and is refused as well.
        auto decoded = QByteArray::fromBase64Encoding(fields.value("base64Photo"),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        picture = decoded.decoded;
        extension = decoded ? PictureExtension(picture) : nullptr;
        if (!extension) return bad("base64Photo is not a PNG or JPEG picture");
    }

    if (fields.contains("nick")) account.nick = QString::fromUtf8(fields.value("nick"));
    if (fields.contains("signature")) account.signature = QString::fromUtf8(fields.value("signature"));
    if (fields.contains("gender")) account.gender = fields.value("gender").toInt();
    if (fields.contains("email")) account.email = QString::fromUtf8(fields.value("email"));
    if (extension) {
        // A new name per upload: clients cache avatars by file name. Only the account's latest upload is
        // kept, so uploading again and again holds no more than one picture per account.
        const QString uploads = baseUrl() + QString::fromLatin1(kAvatarPrefix);
        // The underscore ends the number, so user 12 does not match a picture of user 123. An icon
        // that starts otherwise, such as one at another address, is left in place.
        if (account.icon.startsWith(uploads + QString::number(account.userId) + '_'))
            m_avatars.remove(account.icon.mid(uploads.size()).toLatin1());
        // The counter is shared by all accounts and only goes up, so a name does not come back
        // while the service runs: a PNG from user 7 as the third upload is "7_3.png".
        const QString file = QString("%1_%2.%3").arg(account.userId).arg(++m_avatarCount).arg(extension);
        m_avatars.insert(file.toLatin1(), picture);
        account.icon = baseUrl() + QString::fromLatin1(kAvatarPrefix) + file;
    }
    const QJsonObject detail{{"account", account.account},     {"email", account.email},
                             {"gender", account.gender},       {"nick", account.nick},
                             {"signature", account.signature}, {"icon", account.icon}};
    return {200, "application/json;charset=UTF-8",
            Json({{"status", 0}, {"msg", "success"}, {"data", QJsonObject{{"userDetail", detail}}}})};
}

// The name is a key into m_avatars, not a path on disk, so a request reaches only pictures put
// there by start() or changeDetail().
UserCentre::Reply UserCentre::avatar(const QByteArray& name) const {
    auto it = m_avatars.constFind(name);
    if (it == m_avatars.constEnd())
        return {404, "application/json;charset=UTF-8", Json({{"status", 404}, {"msg", "no such picture"}})};
    return {200, name.endsWith(".png") ? "image/png" : "image/jpeg", it.value(), 0, true};
}

// Runs on replies already built, so what a request changed stays changed even if its answer is cut
// or lost. False means that the reply is dropped.
bool UserCentre::spoil(Reply& reply) const {
    switch (static_cast<ReplyFault>(m_fault.load())) {
        case ReplyFault::None:
        // Nothing to do here, since changeDetail() has already left the detail out.
        case ReplyFault::NoUserDetail:
            break;
        case ReplyFault::EmptyBody:
            reply.body.clear();
            break;
        case ReplyFault::Truncated:
            // Half of a JSON object lacks its closing brace, so the client's parser has to cope
            // with a broken text.
            reply.body.truncate(reply.body.size() / 2);
            break;
        case ReplyFault::Dropped:
            return false;
    }
    return true;
}
