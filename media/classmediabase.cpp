/*
 * Holds the process-wide pointer to the active media role and switches it between the student and
 * teacher objects. Callers go through current(), whose virtual calls reach the chosen role. Until
 * one is chosen, a plain base object fills the pointer, so they need no null check.
 */
#include "classmediabase.h"

#include "log.h"
#include "studentmedia.h"
#include "teachermedia.h"

namespace {
ClassMediaBase* g_current = nullptr;

ClassMediaBase* NoRole() {
    static ClassMediaBase* none = new ClassMediaBase;
    return none;
}
}  // namespace

ClassMediaBase::ClassMediaBase(QObject* parent) : QObject(parent) {}

ClassMediaBase::~ClassMediaBase() = default;

ClassMediaBase* ClassMediaBase::current() {
    if (!g_current) g_current = NoRole();
    return g_current;
}

bool ClassMediaBase::setRole(int role) {
    // Runs before the code is examined, so even an unknown code stops what the current role was
    // doing.
    current()->release();
    switch (role) {
        case MediaRoleStudent:
        case MediaRoleStudentAlso:
            g_current = StudentMedia::instance();
            break;
        case MediaRoleTeacher:
            g_current = TeacherMedia::instance();
            break;
        default:
            LogWrite(LOG_DEBUG, "media role %d: no role taken", role);
            return false;
    }
    LogWrite(LOG_DEBUG, "media role %d taken", role);
    return true;
}

// Having nothing to stop counts as success, whereas the start and stop requests below report
// false.
bool ClassMediaBase::release() { return true; }

bool ClassMediaBase::startShare(int, QWidget*) { return false; }

bool ClassMediaBase::stopShare() { return false; }

bool ClassMediaBase::startCamera(QWidget*) { return false; }

bool ClassMediaBase::stopCamera() { return false; }

void ClassMediaBase::setClassId(int) {}
