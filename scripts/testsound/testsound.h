#pragma once

#include <QString>

// Writes `seconds` of a sine tone at `hz` (half full scale, 44.1 kHz stereo) as an MP3 file. False with
// `error` when the encoder is missing or the file cannot be written.
bool WriteTestSound(const QString& path, int seconds, double hz, QString* error);
