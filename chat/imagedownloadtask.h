#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <string>

// One received chat picture whose file is being fetched, kept per picture URL by the window that shows it.
struct ImageDownloadTask {
    std::string md5;      // MD5 text from the attachment: the file's base name
    std::string ext;      // extension exactly as the attachment gives it, with or without its dot
    std::string sender;   // UTF-8 display name the picture is shown under
    int64_t timetag = 0;  // message time, milliseconds since 1970-01-01 UTC

    // The time shown with the picture: local time, to the second.
    QString timeText() const {
        return QDateTime::fromSecsSinceEpoch(timetag / 1000).toString("yyyy-MM-dd hh:mm:ss");
    }
};
