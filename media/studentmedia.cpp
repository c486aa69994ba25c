/*
 * Joins the class channel and plays its stream into a view at the configured volume. Share and
 * camera calls all end in startPlaying or stopPlaying, which drive the one SDK object and have
 * only the class id in common. The id must be set before a start: the channel name is made from it
 * then, and the stream to stop is named from whatever id is current.
 */
#include "studentmedia.h"

#include <QByteArray>
#include <QWidget>

#include "czegosdkinterface.h"
#include "log.h"
#include "systeminformation.h"

namespace {
const int kFullVolume = 100;
}

StudentMedia* StudentMedia::instance() {
    static StudentMedia* student = new StudentMedia;
    return student;
}

bool StudentMedia::startPlaying(QWidget* view) {
    CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
    const QByteArray channel = QByteArray::number(m_classId);
    sdk->SetChannelId(m_classId);
    sdk->SetPublishRole(0);
    // winId() makes the widget native if it is not yet, giving the SDK a handle; without a view it
    // gets null.
    sdk->SetView(view ? reinterpret_cast<void*>(view->winId()) : nullptr, 0);
    sdk->SetViewMode(0, 0);
    // Wanted before the login: its answer comes on the SDK thread and may ask for the stream at once.
    sdk->SetWantTeacherStream(true);
    sdk->LoginChannel(channel.constData(), 1);
    const SystemInformation* settings = SystemInformation::Instance();
    // Mute wins, and a stored volume of 0 counts as full: 35 plays at 35, 0 at 100, and 35 while
    // muted at 0.
    const int volume = settings->SpeackMute           ? 0
                       : settings->SpeakerVolume != 0 ? settings->SpeakerVolume
                                                      : kFullVolume;
    sdk->SetPlayVolume(volume);
    LogWrite(LOG_DEBUG, "student media: class %d, playing at volume %d", m_classId, volume);
    return true;
}

bool StudentMedia::stopPlaying() {
    CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
    // Cleared first, so a login answer still on its way no longer finds the stream wanted.
    sdk->SetWantTeacherStream(false);
    sdk->StopPlayStream(QByteArray::number(m_classId).constData());
    sdk->LogoutChannel();
    return true;
}

bool StudentMedia::startShare(int, QWidget* view) { return startPlaying(view); }

bool StudentMedia::startCamera(QWidget* view) { return startPlaying(view); }

bool StudentMedia::stopShare() { return stopPlaying(); }

bool StudentMedia::stopCamera() { return stopPlaying(); }

bool StudentMedia::release() {
    stopCamera();
    stopShare();
    return true;
}

void StudentMedia::setClassId(int classId) { m_classId = classId; }
