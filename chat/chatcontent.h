#pragma once

#include <QMap>
#include <QString>

// The text of one chat message on its way to a chat view.
struct ChatContent {
    QString text;               // message text, emoticons as their codes
    QMap<int, QString> images;  // character position in `text` -> picture path
};
