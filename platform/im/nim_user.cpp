/*
 * Links the user-card functions to SdkCore: two registrations turn pushes into typed callbacks,
 * and two requests fetch cards or update the user's own. CardsFromJson serves both the card push
 * and the fetch reply, so the two treat entries alike. Callbacks are copied into the handlers and
 * run through Deliver.
 */
#include "nim_user.h"

#include <QJsonArray>

#include "sdkcore.h"

namespace nim {
namespace {
const char* const kLibrary = "nim";
const char* const kCardsChangedPush = "user_card_changed";
const char* const kSpecialRelationshipPush = "special_relationship_changed";

// A value that is not an array gives an empty list, and entries that are not objects are dropped,
// so the result can be shorter than the array.
std::list<UserNameCard> CardsFromJson(const QJsonValue& value) {
    std::list<UserNameCard> cards;
    for (const QJsonValue& entry : value.toArray())
        if (entry.isObject()) cards.push_back(UserNameCard::FromJson(entry.toObject()));
    return cards;
}
}  // namespace

void nim_user_reg_user_name_card_changed_cb(const std::string&, const UserNameCardChangedCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_user_reg_user_name_card_changed_cb")) return;
    // Handled before the handler is built, which calls cb without a test.
    if (!cb) {
        core.SetPushHandler(kCardsChangedPush, nullptr);
        return;
    }
    core.SetPushHandler(kCardsChangedPush, [cb](const QJsonObject& data) {
        const std::list<UserNameCard> cards = CardsFromJson(data.value("cards"));
        SdkCore::Instance().Deliver([&] { cb(cards); });
    });
}

void nim_user_reg_special_relationship_changed_cb(const std::string&,
                                                  const SpecialRelationshipChangedCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_user_reg_special_relationship_changed_cb")) return;
    if (!cb) {
        core.SetPushHandler(kSpecialRelationshipPush, nullptr);
        return;
    }
    core.SetPushHandler(kSpecialRelationshipPush, [cb](const QJsonObject& data) {
        SpecialRelationshipChangeEvent event;
        // The type is handed on as a bare number and the content as unparsed text; absent keys
        // give 0 and empty text.
        event.type_ = data.value("type").toInt();
        event.content_ = data.value("content").toString().toStdString();
        SdkCore::Instance().Deliver([&] { cb(event); });
    });
}

void nim_user_unreg_cb() {
    // Removes both handlers without asking Bind, so it goes ahead even where a registration would
    // have been turned away.
    SdkCore::Instance().SetPushHandler(kCardsChangedPush, nullptr);
    SdkCore::Instance().SetPushHandler(kSpecialRelationshipPush, nullptr);
}

bool nim_user_get_user_name_card_online(const std::list<std::string>& accids, const std::string&,
                                        const GetUserNameCardCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_user_get_user_name_card_online")) return false;
    // The cards have no other way back to the caller, and the reply handler calls cb untested.
    if (!cb) return false;
    QJsonArray list;
    for (const std::string& accid : accids) {
        // One empty account refuses the whole call before anything is sent: "a", "" and "b" return
        // false. An empty list passes and is requested with an empty array.
        if (accid.empty()) return false;
        list.append(QString::fromStdString(accid));
    }
    return core.Request(
        "user_get_cards", QJsonObject{{"accids", list}}, [cb](int code, const QJsonObject& data) {
            // The callback has no code argument, so a failure shows as an empty list, even if the
            // reply carried cards. The list follows the reply and not accids, so a card's position
            // does not tell which account was asked for.
            const std::list<UserNameCard> cards =
                code == kNIMResSuccess ? CardsFromJson(data.value("cards")) : std::list<UserNameCard>();
            SdkCore::Instance().Deliver([&] { cb(cards); });
        });
}

bool nim_user_update_my_user_name_card(const UserNameCard& card, const std::string&,
                                       const UpdateMyUserNameCardCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_user_update_my_user_name_card")) return false;
    // The update is sent with or without a callback; the reply's data is ignored and only its code
    // is passed on.
    return core.Request("user_update_my_card", QJsonObject{{"card", card.ToJson()}},
                        [cb](int code, const QJsonObject&) {
                            SdkCore::Instance().Deliver([&] {
                                // Tested here because an empty callback is allowed for updates,
                                // unlike for fetching.
                                if (cb) cb(static_cast<NIMResCode>(code));
                            });
                        });
}

}  // namespace nim
