#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class ClassHallForm;

// True when `line` is an on-mic command (it then ran, and `reply` says how).
bool OnMicCommand(ClassHallForm* room, const QString& line, QByteArray* reply);
// Adds the on-mic state of the classroom to a status line.
void OnMicStatus(ClassHallForm* room, QJsonObject* status);
