/*
 * Holds the process-wide camera source: the installed one if there is one, else a system source
 * built at first need.
 */
#include "camerasource.h"

#include <atomic>

#include "systemcamerasource.h"

namespace kvos {

namespace {
std::atomic<CameraSource*> g_installed{nullptr};
}

CameraSource* CameraSource::instance() {
    if (CameraSource* source = g_installed.load()) return source;
    static SystemCameraSource system;
    return &system;
}

void CameraSource::setInstance(CameraSource* source) { g_installed.store(source); }

}  // namespace kvos
