#pragma once

#include <QString>
#include <QtGlobal>

// One queued student of the on-mic queue. The id is kept whole (64-bit) so that every account id the
// server gives still matches its row.
struct ConsumerInfo {
    qint64 userId = 0;
    QString nick;
};
