/*
 * Swaps in a downloaded updater; removal comes first because QFile::rename does not overwrite.
 */
#include "updater.h"

#include <QFile>

void ReplaceUpdater() {
    if (QFile::exists("AutoUpdate") && QFile::exists("AutoUpdate.tmp")) {
        QFile::remove("AutoUpdate");
        QFile::rename("AutoUpdate.tmp", "AutoUpdate");
    }
}
