#pragma once

#include <QString>

// The logs of the programs a suite starts, copied as each stops into KV_SUITE_LOGS (set by
// tests/support/run-suite), which keeps and prints them when the suite fails; without it, nothing.
// `label` names the program ("services", "client-teacher", ...).
void KeepLogs(const QString& label, const QString& dir);
// The media nodes' folders (nginx's configuration and logs) in this suite's temporary folder, before the
// services that own them remove them.
void KeepMediaNodeLogs(const QString& label);
