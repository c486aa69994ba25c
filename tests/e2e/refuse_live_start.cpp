// Linked into a copy of Vantrel: its live SDK refuses the log level, as a broken SDK installation would,
// so start-up takes the "init zego sdk failed" way out.
#include <QCoreApplication>

#include "livecontrol.h"

namespace {
void RefuseLiveStart() { LiveControl::RefuseNext("SetLogLevel", 1); }
}  // namespace

Q_COREAPP_STARTUP_FUNCTION(RefuseLiveStart)
