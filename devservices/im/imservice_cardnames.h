#pragma once

#include <QString>

// The name on an account's current name card, for the areas that name a sender.
class ImCardNames {
public:
    virtual ~ImCardNames() = default;
    virtual QString cardName(const QString& accid) const = 0;
};
