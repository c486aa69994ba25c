#pragma once

#include <functional>
#include <list>
#include <string>

#include "nim_def.h"
#include "usernamecard.h"

namespace nim {

// A change of the user's special relationships (black list, mute list); content is the service's JSON text.
struct SpecialRelationshipChangeEvent {
    int type_ = 0;
    std::string content_;
};

using UserNameCardChangedCallback = std::function<void(const std::list<UserNameCard>&)>;
using SpecialRelationshipChangedCallback = std::function<void(const SpecialRelationshipChangeEvent&)>;
using GetUserNameCardCallback = std::function<void(const std::list<UserNameCard>&)>;
using UpdateMyUserNameCardCallback = std::function<void(NIMResCode)>;

}  // namespace nim
