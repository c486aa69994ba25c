#pragma once

// Keeps Qt's xcb OpenGL integration from loading unless the user chose one in QT_XCB_GL_INTEGRATION.
// The programs draw no OpenGL, yet the integration loads Mesa's software renderer, some 50 MB resident.
// Call before the application object is made.
void SkipUnusedGLIntegration();
