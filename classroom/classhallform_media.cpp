// The classroom window's calls into the classroom media roles: the teacher role publishes camera or
// screen, the student role plays the class stream.
#include "classhallform.h"
#include "classmediabase.h"
#include "log.h"
#include "teachermedia.h"
#include "ui_classhallform.h"

void ClassHallForm::takeTeacherMediaRole() {
    ClassMediaBase::current()->setRole(MediaRoleTeacher);
    TeacherMedia* teacher = TeacherMedia::instance();
    // The pages run again while the lesson goes on; one connection each is enough.
    connect(teacher, &TeacherMedia::signal_shareScreenEnd, this, &ClassHallForm::slot_shareScreenEnd,
            Qt::UniqueConnection);
    connect(teacher, &TeacherMedia::signal_shareScreenCancal, this, &ClassHallForm::slot_shareScreenEnd,
            Qt::UniqueConnection);
}

void ClassHallForm::releaseMediaRole() {
    ClassMediaBase::current()->release();
    TeacherMedia* teacher = TeacherMedia::instance();
    disconnect(teacher, &TeacherMedia::signal_shareScreenEnd, this, &ClassHallForm::slot_shareScreenEnd);
    disconnect(teacher, &TeacherMedia::signal_shareScreenCancal, this, &ClassHallForm::slot_shareScreenEnd);
}

void ClassHallForm::stopMediaCamera() { ClassMediaBase::current()->stopCamera(); }

void ClassHallForm::stopMediaShare() { ClassMediaBase::current()->stopShare(); }

void ClassHallForm::startStudentPlay() {
    if (isTeacher() || (m_classInfo.cameraShared != 1 && m_classInfo.screenShared != 1)) return;
    // Qt paints the area (its waiting picture) until the player draws the first picture.
    setStudentVideoDrawnBySdk(false);
    m_studentPlaying = true;
    ClassMediaBase::current()->setRole(MediaRoleStudent);
    ClassMediaBase::current()->setClassId(m_classInfo.classId);
    ClassMediaBase::current()->startShare(0, ui->widget_student);
    LogWrite(LOG_DEBUG, "ClassRoom %d: playing the class stream", m_classInfo.classId);
}

void ClassHallForm::setStudentVideoDrawnBySdk(bool on) {
    QWidget* video = ui->widget_student;
    if (!on) m_studentPlaying = false;
    if (video->testAttribute(Qt::WA_PaintOnScreen) == on && video->testAttribute(Qt::WA_NativeWindow)) return;
    // Its own X window; while the player draws in it Qt neither clears nor paints it (no background, no
    // backing-store flush), otherwise Qt paints the waiting picture.
    video->setAttribute(Qt::WA_NativeWindow, true);
    video->setAttribute(Qt::WA_OpaquePaintEvent, on);
    video->setAttribute(Qt::WA_NoSystemBackground, on);
    video->setAttribute(Qt::WA_PaintOnScreen, on);
    if (!on) video->update();
}

void ClassHallForm::stopStudentPlay() {
    m_classInfo.cameraShared = 0;
    m_classInfo.screenShared = 0;
    m_classInfo.areaShared = 0;
    ClassMediaBase::current()->stopShare();
    setStudentVideoDrawnBySdk(false);
}
