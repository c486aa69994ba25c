/*
 * Sets a default in the environment; a variable already set, even to nothing, stays.
 */
#include "glintegration.h"

#include <QByteArray>
#include <QtGlobal>

void SkipUnusedGLIntegration() {
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
}
