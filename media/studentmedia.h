#pragma once

#include "classmediabase.h"

// The student role: plays the teacher's stream of the class into the classroom's video area. Sharing and
// the camera mean the same for a student: join the class channel and play.
class StudentMedia : public ClassMediaBase {
    Q_OBJECT
public:
    static StudentMedia* instance();

    bool release() override;
    bool startShare(int mode, QWidget* view) override;
    bool stopShare() override;
    bool startCamera(QWidget* view) override;
    bool stopCamera() override;
    void setClassId(int classId) override;

    int classId() const { return m_classId; }

private:
    StudentMedia() = default;
    bool startPlaying(QWidget* view);
    bool stopPlaying();

    int m_classId = 0;
};
