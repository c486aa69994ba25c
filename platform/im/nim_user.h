#pragma once

#include <list>
#include <string>

#include "nim_user_def.h"

// User functions of the IM SDK ("nim" library): name cards.
namespace nim {

void nim_user_reg_user_name_card_changed_cb(const std::string& json_extension,
                                            const UserNameCardChangedCallback& cb);
void nim_user_reg_special_relationship_changed_cb(const std::string& json_extension,
                                                  const SpecialRelationshipChangedCallback& cb);
// Releases both registrations.
void nim_user_unreg_cb();

// The cards the service knows of `accids` (unknown accounts are left out); an empty list is answered
// with an empty list. False (no callback) for a missing callback or an empty account id.
bool nim_user_get_user_name_card_online(const std::list<std::string>& accids,
                                        const std::string& json_extension, const GetUserNameCardCallback& cb);
// Stores the set fields of the own card; the service refuses a card of another account.
bool nim_user_update_my_user_name_card(const UserNameCard& card, const std::string& json_extension,
                                       const UpdateMyUserNameCardCallback& cb);

}  // namespace nim
