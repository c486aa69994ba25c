#pragma once

#include <memory>

#include "classmediabase.h"

class getScreenData;

// The teacher role: publishes the camera or a shared screen area or window. Capturing and publishing start
// once the teacher has picked what to share and the classroom has got a push stream and joined the channel.
// Its signals are emitted on the GUI thread (connect them with the default connection).
class TeacherMedia : public ClassMediaBase {
    Q_OBJECT
public:
    static TeacherMedia* instance();
    ~TeacherMedia() override;

    bool release() override;
    bool startShare(int mode, QWidget* view) override;
    bool stopShare() override;
    bool startCamera(QWidget* view) override;
    bool stopCamera() override;
    void setClassId(int classId) override;

    int classId() const { return m_classId; }
    getScreenData* screenData() const { return m_screen.get(); }

signals:
    void signal_shareScreenCancal(bool);
    void signal_shareScreenStart();
    void signal_shareScreenEnd();
    void signal_CameraLoadScuess(bool isScuess);

private:
    TeacherMedia();

    std::unique_ptr<getScreenData> m_screen;
    int m_classId = 0;
};
