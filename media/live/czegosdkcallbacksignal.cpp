/*
 * Copies the C strings of SDK events into owned strings and emits them as Qt signals. Events that
 * windows wait on first pass a thread check and are dropped with a log line when raised on the GUI
 * thread. Microphone and picture-size events skip that check, because their queued delivery makes
 * nobody wait.
 */
#include "czegosdkcallbacksignal.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include "log.h"

namespace {
// Building a std::string from null is undefined, so null becomes an empty string here.
std::string Utf8(const char* text) { return text ? QString::fromUtf8(text).toStdString() : std::string(); }
}  // namespace

CZegoSDKCallBackSignal* CZegoSDKCallBackSignal::Instance() {
    // Created on first use, which C++ makes safe between threads, and never deleted, so an event
    // late in the process still finds it.
    static CZegoSDKCallBackSignal* instance = new CZegoSDKCallBackSignal;
    return instance;
}

bool CZegoSDKCallBackSignal::OnGuiThread(const char* what) const {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no GUI thread to compare with, and the signal goes
    // out.
    if (!app || QThread::currentThread() != app->thread()) return false;
    LogWrite(LOG_ERROR, "live callback signal %s raised on the GUI thread, dropped", what);
    return true;
}

void CZegoSDKCallBackSignal::EmitLoginChannelStatus(const char* channel, bool success) {
    if (OnGuiThread("signal_ZegoLoginChannelStatus")) return;
    emit signal_ZegoLoginChannelStatus(Utf8(channel), success);
}

void CZegoSDKCallBackSignal::EmitReplayStream(const char* channel, const char* streamId,
                                              unsigned int viewIndex) {
    if (OnGuiThread("signal_ZegoReplayStream")) return;
    emit signal_ZegoReplayStream(Utf8(channel), Utf8(streamId), viewIndex);
}

void CZegoSDKCallBackSignal::EmitStartPublishStatus(const char* channel, const char* streamId, bool success) {
    if (OnGuiThread("signal_ZegoStartPublishStatus")) return;
    emit signal_ZegoStartPublishStatus(Utf8(channel), Utf8(streamId), success);
}

void CZegoSDKCallBackSignal::EmitStopPublishStatus(const char* channel, const char* streamId) {
    if (OnGuiThread("signal_ZegoStopPublishStatus")) return;
    emit signal_ZegoStopPublishStatus(Utf8(channel), Utf8(streamId));
}

void CZegoSDKCallBackSignal::EmitStreamUrls(bool teacher, const char* rtmpUrl, const char* flvUrl,
                                            const char* hlsUrl) {
    // The check sits inside each branch so that the log names the signal that was really dropped.
    if (teacher) {
        if (OnGuiThread("signal_TeacherSendStreamUrl")) return;
        emit signal_TeacherSendStreamUrl(Utf8(rtmpUrl), Utf8(flvUrl), Utf8(hlsUrl));
    } else {
        if (OnGuiThread("signal_StudentSendStreamUrl")) return;
        emit signal_StudentSendStreamUrl(Utf8(rtmpUrl), Utf8(flvUrl), Utf8(hlsUrl));
    }
}

void CZegoSDKCallBackSignal::EmitMicrophoneGone(bool gone) { emit signal_ZegoMicrophoneGone(gone); }

void CZegoSDKCallBackSignal::EmitVideoSizeChanged(const char* streamId, int width, int height) {
    emit signal_ZegoVideoSizeChanged(QString::fromUtf8(streamId ? streamId : ""), width, height);
}
