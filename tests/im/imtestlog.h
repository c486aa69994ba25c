#pragma once

#include <QDate>
#include <QFile>
#include <QStringList>

#include "log.h"

// Lines of today's client log (in the working directory) that contain `text`.
inline QStringList LogLines(const QString& text) {
    LogFlush();
    QFile f("Log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n').filter(text);
}
