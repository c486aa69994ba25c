// Name cards of the IM service: one per account, seeded from the accounts, updated by their owner only,
// queried by account list (unknown accounts left out).
#include <QDateTime>
#include <QJsonArray>

#include "imservice.h"
#include "imservice_cardnames.h"
#include "imservicearea.h"
#include "imservicerequest.h"
#include "imservicesession.h"
#include "seedavatars.h"

namespace {
constexpr int kMaxQueryAccounts = 1000;

struct CardField {
    // The same key names the field in the client's update and in the stored card.
    const char* key;
    int maxLength;
};
// Text fields an owner may set, with their longest value.
const CardField kTextFields[] = {{"name", 64},  {"icon", 1024}, {"sign", 256}, {"email", 64},
                                 {"birth", 16}, {"mobile", 32}, {"ex", 4096}};
}  // namespace

// Keeps each card as the JSON object that clients receive, so a key stored here is a key sent.
// Reads go through cardOf(), which adds a seed avatar's address where the card has no icon.
// Deriving from ImCardNames lets the message area reach cardName() by a dynamic_cast, without
// knowing this class.
class ImUsersArea : public ImServiceArea, public ImCardNames {
public:
    using ImServiceArea::ImServiceArea;

    // Gives an empty text for an account without a card or a name.
    QString cardName(const QString& accid) const override { return cardOf(accid).value("name").toString(); }

    bool start(const QJsonObject& seed, QString*) override {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const QJsonValue& value : seed.value("accounts").toArray()) {
            const QJsonObject entry = value.toObject();
            const qint64 userId = entry.value("userId").toVariant().toLongLong();
            if (userId <= 0) continue;
            const QString accid = QString::number(userId);
            const QString sex = entry.value("sex").toString();
            // Sex "m" becomes gender 1 and "f" becomes 2; anything else, a missing value too,
            // becomes 0.
            QJsonObject card{{"accid", accid},
                             {"name", entry.value("nick").toString()},
                             {"gender", sex == "m"   ? 1
                                        : sex == "f" ? 2
                                                     : 0},
                             {"create_timetag", now},
                             {"update_timetag", now}};
            // The seed and the card name two fields differently: "signature" is stored as "sign"
            // and "phone" as "mobile". Empty values are left out, which matters for "icon": its
            // absence lets the seed avatar step in.
            for (const char* key : {"icon", "signature", "email", "phone"}) {
                const QString text = entry.value(key).toString();
                if (text.isEmpty()) continue;
                card.insert(QString(key) == "signature" ? "sign"
                            : QString(key) == "phone"   ? "mobile"
                                                        : key,
                            text);
            }
            m_cards.insert(accid, card);
            const QString avatar = entry.value("avatar").toString();
            // Only the avatar's name is kept, as its address may not be known yet. A seeded icon
            // takes precedence.
            if (!avatar.isEmpty() && !card.contains("icon")) m_seedAvatars.insert(accid, avatar);
        }
        return true;
    }

    void addRequests(QHash<QString, Handler>& handlers) override {
        handlers.insert("user_get_cards", [this](const ImServiceRequest& request) { getCards(request); });
        handlers.insert("user_update_my_card",
                        [this](const ImServiceRequest& request) { updateCard(request); });
    }

private:
    // An existing account without a seeded card has an empty one.
    QJsonObject cardOf(const QString& accid) const {
        QJsonObject card = m_cards.value(accid, QJsonObject{{"accid", accid}});
        // The user centre that serves a seed avatar may start after this service.
        if (!card.contains("icon") && m_seedAvatars.contains(accid)) {
            // Looked up on each read and not written back to m_cards. While the address is empty
            // the card goes out without an icon, and the next read tries again.
            const QString url = SeedAvatars::url(m_seedAvatars.value(accid));
            if (!url.isEmpty()) card.insert("icon", url);
        }
        return card;
    }

    void getCards(const ImServiceRequest& request) {
        const QJsonValue accids = request.args().value("accids");
        // The limit counts the list as sent, before duplicates are dropped, which also bounds the
        // linear search below.
        if (!accids.isArray() || accids.toArray().size() > kMaxQueryAccounts) {
            request.fail(414,
                         QString("accids must be a list of at most %1 account ids").arg(kMaxQueryAccounts));
            return;
        }
        QStringList wanted;
        for (const QJsonValue& accid : accids.toArray()) {
            if (!accid.isString()) {
                request.fail(414, "accids must hold texts");
                return;
            }
            // Keeps the first of equal ids and their order: "5", "7", "5" is answered as 5, then
            // 7.
            if (!wanted.contains(accid.toString())) wanted << accid.toString();
        }
        QJsonArray cards;
        // The answer can be shorter than the list asked for, so a reader matches cards by accid
        // and not by position.
        for (const QString& accid : wanted)
            if (service().accountExists(accid)) cards.append(cardOf(accid));
        request.reply(QJsonObject{{"cards", cards}});
    }

    void updateCard(const ImServiceRequest& request) {
        const QString owner = request.account();
        const QJsonValue cardValue = request.args().value("card");
        if (!cardValue.isObject()) {
            request.fail(414, "card must be an object");
            return;
        }
        const QJsonObject update = cardValue.toObject();
        const QJsonValue accid = update.value("accid");
        // A missing or empty accid means the caller's own card. Another account's id is refused,
        // and the write below goes to the owner's entry in any case.
        if (!accid.isUndefined() &&
            (!accid.isString() || (!accid.toString().isEmpty() && accid.toString() != owner))) {
            request.fail(403, "a name card is changed only by its owner");
            return;
        }
        // Changes are made on a copy that is stored only after every field has passed, so a
        // refused update changes nothing. As the copy comes from cardOf(), a seed avatar's address
        // known by now is stored with it and is not looked up again.
        QJsonObject card = cardOf(owner);
        for (const CardField& field : kTextFields) {
            const QJsonValue value = update.value(field.key);
            // An absent field keeps its old value, while a JSON null counts as present and is
            // refused as no text. Keys outside the table are ignored, except accid and gender,
            // which are handled separately.
            if (value.isUndefined()) continue;
            if (!value.isString() || value.toString().size() > field.maxLength) {
                request.fail(414, QString("%1 must be a text of at most %2 characters")
                                      .arg(field.key)
                                      .arg(field.maxLength));
                return;
            }
            // An empty text is stored and does not remove the key: an icon set to "" still counts
            // as present, so the seed avatar does not return.
            card.insert(field.key, value.toString());
        }
        const QJsonValue gender = update.value("gender");
        if (!gender.isUndefined()) {
            // Compared as a double before the cast, so 1.5 is refused and not cut down to 1.
            const double g = gender.toDouble(-1);
            if (!gender.isDouble() || (g != 0 && g != 1 && g != 2)) {
                request.fail(414, "gender must be 0, 1 or 2");
                return;
            }
            card.insert("gender", static_cast<int>(g));
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Missing only when the account had no seeded card; its first update then counts as the
        // creation.
        if (!card.contains("create_timetag")) card.insert("create_timetag", now);
        card.insert("update_timetag", now);
        m_cards.insert(owner, card);
        request.reply();

        // Watchers get the whole card, not just the changed fields, so they can replace what they
        // hold.
        const QJsonObject changed{{"cards", QJsonArray{card}}};
        for (const QString& watcher : service().watchersOf(owner))
            service().push(watcher, "user_card_changed", changed);
    }

    QHash<QString, QJsonObject> m_cards;
    QHash<QString, QString> m_seedAvatars;  // account -> seed avatar name
};

KV_REGISTER_IM_AREA("users", ImUsersArea);
