#pragma once

// Reading the client's daily log from a suite. Header only: its users link the log library themselves.
#include <QDate>
#include <QFile>
#include <QString>
#include <QStringList>

#include "log.h"

// Lines of today's log in the working directory that contain `text`, after a flush.
inline QStringList LogLinesWith(const QString& text) {
    LogFlush();
    QFile f("Log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n').filter(text);
}

inline int LogLineCount(const QString& text) { return LogLinesWith(text).size(); }
