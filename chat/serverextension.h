#pragma once

#include <QString>
#include <string>

// The server extension every one-to-one message of the chat window carries: the sender's own avatar URL
// and signature, from which a receiver who does not know the sender builds its stranger record.

std::string makeServerExtension(const QString& icon, const QString& signature);

// Reads a received extension. Only a JSON object counts, and of it only text members: anything else a
// peer sent leaves the field empty. False when the text is no JSON object.
bool readServerExtension(const std::string& json, QString* icon, QString* signature);
