#pragma once

#include <QObject>

class QWidget;

// The classroom media role codes of ClassMediaBase::setRole.
enum MediaRole { MediaRoleStudent = 0, MediaRoleTeacher = 1, MediaRoleStudentAlso = 2, MediaRoleNone = 3 };

// What a teacher shares (the mode of startShare); the classroom uses the area and the window region.
enum ShareMode {
    ShareModeArea = 1,           // a screen area, picked with the area selector
    ShareModeWindowContent = 2,  // a window's own content
    ShareModeWindowRegion = 3,   // the screen region under a picked window
    ShareModeWindowSized = 4,    // a desktop region of the window's size, at the desktop's origin
};

// The classroom's media role: the classroom asks the current role to share, to run the camera or to stop,
// and the role does what that means for a teacher (publish) or a student (play the class stream). A plain
// ClassMediaBase is "no role": its operations do nothing. The roles are process-wide objects of the GUI
// thread, made on first use and never deleted.
class ClassMediaBase : public QObject {
    Q_OBJECT
public:
    explicit ClassMediaBase(QObject* parent = nullptr);
    ~ClassMediaBase() override;

    // The current role; no role until setRole chose one.
    static ClassMediaBase* current();
    // Releases the current role, then makes the student (0, 2) or the teacher (1) current; any other
    // code returns false and leaves the released role current.
    bool setRole(int role);

    // Stops everything this role runs.
    virtual bool release();
    virtual bool startShare(int mode, QWidget* view);
    virtual bool stopShare();
    virtual bool startCamera(QWidget* view);
    virtual bool stopCamera();
    virtual void setClassId(int classId);
};
