// The classroom window's calls into the classroom media roles. The roles (the teacher publishes camera or
// screen, a student plays the class stream) and the stream handling join the window with the share
// controller; until then the window only notes each step, so the lesson flow runs without media.
#include "classhallform.h"
#include "log.h"

void ClassHallForm::takeTeacherMediaRole() {
    LogWrite(LOG_DEBUG, "ClassRoom %d: teacher media role wanted", m_classInfo.classId);
}

void ClassHallForm::releaseMediaRole() {
    LogWrite(LOG_DEBUG, "ClassRoom %d: media role released", m_classInfo.classId);
}

void ClassHallForm::stopMediaCamera() {
    LogWrite(LOG_DEBUG, "ClassRoom %d: camera share stopped", m_classInfo.classId);
}

void ClassHallForm::stopMediaShare() {
    LogWrite(LOG_DEBUG, "ClassRoom %d: screen share stopped", m_classInfo.classId);
}

void ClassHallForm::startStudentPlay() {
    LogWrite(LOG_DEBUG, "ClassRoom %d: class stream wanted", m_classInfo.classId);
}
