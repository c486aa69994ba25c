// A scripted Kelvora client for end-to-end tests: the real libraries and windows (login window, main window,
// classroom) run as Vantrel runs them, in the working directory given, and a script drives them as a user
// would: it signs in through the login window, double-clicks the class card in the main window and, as the
// teacher, begins the lesson and shares the camera. It prints what the windows show, one JSON line
// "status {...}" each time that changes (also how many pictures the player showed, the last one's size and
// the X window id of the student's video area, for reading its pixels back; "signInMs" and "enterMs", how
// long the last sign-in and class entry took, to 10 ms), and obeys commands on its standard input, one a
// line:
//   end         the teacher ends the lesson
//   camera      the teacher switches the camera share (off when on, on when off)
//   area ...    the teacher's area share (scriptedclient_area.h)
//   volume N    sets the play volume through the live-SDK wrapper
//   leave       closes the classroom window
//   enter       opens the class again from the main window (after leave)
//   signin      signs in again and enters the class, once the client has gone back to the login window
//   shot FILE   saves a picture of the classroom window (or of the window on top) as PNG
//   quit        quits as the login window does (also when the input closes)
// and the class chat commands of scriptedclient_chat.h, the on-mic commands of scriptedclient_onmic.cpp and
// the friend and one-to-one chat commands of scriptedclient_friends.h; --class 0 stays in the main window.
//
//   kv-scripted-client --account teacher --password teacher123 --class 501 --teach WORKDIR
// WORKDIR holds the service.ini (and systemSetting.ini) of the running kelvora-services. --fail-login N,
// --fail-publish N and --fail-play N make the next N of those live-SDK requests fail; --media-server URL
// pulls the plays from another RTMP base (a test's own media server); --keep-tips leaves the tips open (for a
// look or a screenshot) instead of answering them.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <memory>
#include <unistd.h>

#include "basetipwidget.h"
#include "classhallform.h"
#include "classitem.h"
#include "czegosdkinterface.h"
#include "glintegration.h"
#include "immodules.h"
#include "largebuffers.h"
#include "livecontrol.h"
#include "log.h"
#include "logincombobox.h"
#include "loginform.h"
#include "loginsequence.h"
#include "mainform.h"
#include "modalanswerer.h"
#include "pulseclientconfig.h"
#include "scriptedclient_area.h"
#include "scriptedclient_onmic.h"
#include "scriptedclient_chat.h"
#include "scriptedclient_friends.h"
#include "userself.h"

namespace {

template <typename T>
T* TopLevel() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(widget)) return found;
    return nullptr;
}

void Print(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Writes down the text of every tip box as it shows.
class TipRecorder : public QObject {
public:
    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* tip = qobject_cast<BaseTipWidget*>(watched))
                texts << tip->ui->textEdit_msg->toPlainText();
        return false;
    }
};

class Script : public QObject {
public:
    Script(QString account, QString password, int classId, bool teach)
        : m_account(std::move(account)), m_password(std::move(password)), m_classId(classId), m_teach(teach) {
        qApp->installEventFilter(&m_tips);
        connect(&m_tick, &QTimer::timeout, this, [this] { step(); });
        m_tick.start(100);
        // Times sign-in and entry finer than the step does.
        connect(&m_watch, &QTimer::timeout, this, [this] { watch(); });
        m_watch.start(10);
    }

    void command(const QString& line) {
        if (ScriptedAreaShare(line)) return;
        const QString verb = line.section(' ', 0, 0);
        ClassHallForm* room = TopLevel<ClassHallForm>();
        if (verb == "end" && room) {
            room->findChild<QToolButton*>("toolButton_classOver")->click();
        } else if (verb == "camera" && room) {
            room->findChild<QToolButton*>("toolButton_camera")->click();
        } else if (verb == "volume") {
            CZegoSDKInterface::Instance()->SetPlayVolume(line.section(' ', 1).toInt());
            Print("volume " + line.section(' ', 1).toUtf8());
        } else if (verb == "leave" && room) {
            room->findChild<QPushButton*>("pushButton_close")->click();
        } else if (verb == "enter" && !room && TopLevel<MainForm>()) {
            m_phase = Phase::Main;
        } else if (verb == "shot") {
            QWidget* shown = room ? static_cast<QWidget*>(room) : QApplication::activeWindow();
            const QString file = line.section(' ', 1);
            QPixmap picture;
            // On X, what the server shows: the player draws the stream there, past Qt.
            if (shown && QGuiApplication::platformName() == "xcb")
                picture = QGuiApplication::primaryScreen()->grabWindow(shown->winId());
            if (picture.isNull() && shown) picture = shown->grab();
            const bool saved = !picture.isNull() && picture.save(file, "PNG");
            Print(QByteArray("shot ") + (saved ? "saved " : "failed ") + file.toUtf8());
        } else if (verb == "signin" && !TopLevel<MainForm>()) {
            m_phase = Phase::SignIn;
        } else if (verb == "quit") {
            quit();
        } else if (QByteArray reply; OnMicCommand(room, line, &reply)) {
            Print(reply);
        } else if (ScriptedChat::Command(room, line)) {
        } else if (FriendsCommand(line)) {
        } else {
            Print("unknown command: " + line.toUtf8());
        }
    }

    void quit() {
        m_tick.stop();
        if (LoginForm* login = TopLevel<LoginForm>())
            login->slot_Quit();
        else
            qApp->quit();
    }

private:
    enum class Phase { SignIn, Signing, Pausing, Main, Entering, Class, Beginning, Sharing, Idle };

    void step() {
        watch();  // before a phase it times is left
        switch (m_phase) {
            case Phase::SignIn:
                signIn();
                break;
            case Phase::Signing:
                if (TopLevel<MainForm>())
                    m_phase = Phase::Main;
                else
                    signInAgainIfEnded();
                break;
            case Phase::Main:
                openClass();
                break;
            case Phase::Entering:
                if (ClassHallForm* room = TopLevel<ClassHallForm>())
                    if (room->linkState() == 3 && room->isInChatRoom()) {
                        m_phase = m_teach ? Phase::Class : Phase::Idle;
                    }
                break;
            case Phase::Class:
                if (ClassHallForm* room = TopLevel<ClassHallForm>()) {
                    room->findChild<QToolButton*>("toolButton_classing")->click();
                    m_phase = Phase::Beginning;
                }
                break;
            case Phase::Beginning:
                if (ClassHallForm* room = TopLevel<ClassHallForm>())
                    if (room->classInfo().classStatus == 1) {
                        room->findChild<QToolButton*>("toolButton_camera")->click();
                        m_phase = Phase::Sharing;
                    }
                break;
            case Phase::Pausing:
            case Phase::Sharing:
            case Phase::Idle:
                break;
        }
        report();
    }

    void watch() {
        if (m_phase == Phase::Signing && !m_signedIn && TopLevel<MainForm>()) {
            m_signedIn = true;
            m_signInMs = m_clock.elapsed();
        } else if (m_phase == Phase::Entering && !m_entered) {
            ClassHallForm* room = TopLevel<ClassHallForm>();
            if (room && room->linkState() == 3 && room->isInChatRoom()) {
                m_entered = true;
                m_enterMs = m_clock.elapsed();
            }
        }
    }

    void signIn() {
        LoginForm* login = TopLevel<LoginForm>();
        if (!login || !login->isVisible()) return;
        login->findChild<LoginComboBox*>("comboBox_name")->setEditText(m_account);
        login->findChild<QLineEdit*>("lineEdit_password")->setText(m_password);
        m_clock.start();
        m_signedIn = false;
        login->findChild<QPushButton*>("pushButton_login")->click();
        m_phase = Phase::Signing;
    }

    // A sign-in that ended without a session (refused, or timed out on a busy machine) is said, with the
    // login window's error line, in the log and on standard error, and tried again a few times: a test then
    // waits for a second attempt rather than for nothing.
    void signInAgainIfEnded() {
        LoginForm* login = TopLevel<LoginForm>();
        if (!login || !login->isVisible() || login->loginStatusCode() != LoginSequence::kIdle) return;
        auto* error = login->findChild<QLabel*>("label_loginErro");
        m_signInError = error ? error->text() : QString();
        const QByteArray line = "sign-in of " + m_account.toUtf8() + " ended without a session after " +
                                QByteArray::number(m_clock.elapsed()) + " ms (" + m_signInError.toUtf8() + ")";
        if (m_signInAttempts >= kSignInAttempts) {
            if (!m_gaveUp) {
                m_gaveUp = true;
                LogWrite(LOG_ERROR, "scripted client: %s; no more attempts", line.constData());
                std::fprintf(stderr, "kv-scripted-client: %s; no more attempts\n", line.constData());
            }
            return;
        }
        ++m_signInAttempts;
        LogWrite(LOG_ERROR, "scripted client: %s; signing in again in 2 s", line.constData());
        std::fprintf(stderr, "kv-scripted-client: %s; signing in again in 2 s\n", line.constData());
        m_phase = Phase::Pausing;
        QTimer::singleShot(2000, this, [this] {
            if (m_phase == Phase::Pausing) m_phase = Phase::SignIn;
        });
    }

    void openClass() {
        MainForm* main = TopLevel<MainForm>();
        if (!main) return;
        for (ClassItem* card : main->classItems())
            if (card->classInfo().ClassID == m_classId) {
                m_clock.start();
                m_entered = false;
                QTest::mouseDClick(card, Qt::LeftButton);
                m_phase = Phase::Entering;
                return;
            }
    }

    void report() {
        QJsonObject status;
        ClassHallForm* room = TopLevel<ClassHallForm>();
        LoginForm* login = TopLevel<LoginForm>();
        // Back at the login window by the client's own doing (the session ended), not the script's.
        const bool sentBack = login && login->isVisible() && !login->isInSession() &&
                              login->loginStatusCode() == LoginSequence::kIdle && m_signedIn;
        const char* phase = room                                   ? "class"
                            : TopLevel<MainForm>()                 ? "main"
                            : m_phase == Phase::SignIn || sentBack ? "login"
                                                                   : "signing";
        status["phase"] = phase;
        if (sentBack) {
            status["loginError"] = login->findChild<QLabel*>("label_loginErro")->text();
            status["loginAccount"] = login->findChild<LoginComboBox*>("comboBox_name")->currentText();
        }
        if (room) {
            const ClassInfo& info = room->classInfo();
            auto* teacherPages = room->findChild<QStackedWidget*>("stackedWidget_teacher");
            auto* studentPages = room->findChild<QStackedWidget*>("stackedWidget_student");
            status["link"] = room->linkState();
            status["room"] = room->isInChatRoom();
            status["lesson"] = info.classStatus;
            status["camera"] = info.cameraShared;
            status["screen"] = info.screenShared;
            status["teacherPage"] = teacherPages->isVisibleTo(room) ? teacherPages->currentIndex() : -1;
            status["studentPage"] = studentPages->isVisibleTo(room) ? studentPages->currentIndex() : -1;
            status["hint"] = room->findChild<QLabel*>("label_hint")->text();
            status["cameraChecked"] = room->findChild<QToolButton*>("toolButton_camera")->isChecked();
            status["retryCount"] = room->sdkRetryCount();
            status["rtmp"] = QString::fromStdString(room->streamUrls().rtmpUrl);
            // Only once it has one: asking for it would give the widget a native window of its own.
            status["videoWindow"] =
                QString::number(room->findChild<QWidget*>("widget_student")->internalWinId());
            // Whether the player draws the video area (Qt paints it otherwise).
            status["videoDrawnByPlayer"] =
                room->findChild<QWidget*>("widget_student")->testAttribute(Qt::WA_PaintOnScreen);
            OnMicStatus(room, &status);
            ScriptedChat::Report(room, status);
        }
        const LiveState live = LiveControl::State();
        status["channel"] = live.channelState == 2 ? QString::fromStdString(live.channel) : QString();
        status["published"] = QString::fromStdString(live.publishStream);
        QJsonArray plays;
        for (const std::string& play : live.plays) plays << QString::fromStdString(play);
        status["plays"] = plays;
        status["capturing"] = live.captureRunning;
        status["framesSent"] = LiveControl::FrameCount() > 0;
        status["framesShown"] = live.framesShown;
        status["shownSize"] = QString("%1x%2").arg(live.shownWidth).arg(live.shownHeight);
        status["pictureStages"] = QString::fromStdString(live.pictureStages);
        QJsonObject calls;
        for (const char* call : {"LoginChannel", "StartPublish", "PlayStream"})
            calls[call] = LiveControl::CallCount(call);
        status["calls"] = calls;
        status["tips"] = QJsonArray::fromStringList(m_tips.texts);
        status["im"] = FriendsStatus();
        if (MainForm* main = TopLevel<MainForm>()) status["heartbeatMissed"] = main->missedHeartbeatCount();
        status["signInMs"] = m_signedIn ? double(m_signInMs) : -1.0;
        if (!m_signedIn && !m_signInError.isEmpty()) status["signInError"] = m_signInError;
        status["enterMs"] = m_entered ? double(m_enterMs) : -1.0;

        const QByteArray line = QJsonDocument(status).toJson(QJsonDocument::Compact);
        if (line == m_last) return;
        m_last = line;
        Print("status " + line);
    }

    QString m_account;
    QString m_password;
    int m_classId;
    bool m_teach;
    Phase m_phase = Phase::SignIn;
    QTimer m_tick;
    QTimer m_watch;
    QElapsedTimer m_clock;
    bool m_signedIn = false;
    static constexpr int kSignInAttempts = 3;  // after the first
    int m_signInAttempts = 0;
    bool m_gaveUp = false;
    QString m_signInError;
    bool m_entered = false;
    qint64 m_signInMs = 0;
    qint64 m_enterMs = 0;
    TipRecorder m_tips;
    QByteArray m_last;
};

}  // namespace

int main(int argc, char* argv[]) {
    // As Vantrel does, first.
    kvos::UsePulseWithoutSharedMemory();
    kvos::KeepLargeBuffersMapped();
    SkipUnusedGLIntegration();
    QApplication app(argc, argv);
    // The calls for the status; the frames only counted, or a soak would measure their records.
    LiveControl::SetRecording(true, false);
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    parser.addOptions({{"account", "account to sign in with", "account"},
                       {"password", "its password", "password"},
                       {"class", "class id to enter", "id"},
                       {"teach", "begin the lesson and share the camera"},
                       {"fail-login", "the next N channel logins fail", "N", "0"},
                       {"fail-publish", "the next N publishes fail", "N", "0"},
                       {"fail-play", "the next N plays fail", "N", "0"},
                       {"media-server", "pull plays from this RTMP base instead of service.ini's", "url"},
                       {"keep-tips", "leave tips open for a person to see and answer"}});
    parser.addPositionalArgument("workdir", "working directory with service.ini");
    parser.process(app);
    if (parser.positionalArguments().size() != 1 || !parser.isSet("account") || !parser.isSet("class") ||
        !QDir::setCurrent(parser.positionalArguments().first())) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.helpText()));
        return 2;
    }

    LogInit(0, 0, nullptr, nullptr);
    InitIMModules();
    g_pZegoSDK = CZegoSDKInterface::Instance();
    if (!g_pZegoSDK->InitZego()) {
        Print("init zego sdk failed");
        return 1;
    }
    LiveControl::FailNext(LiveOp::Login, parser.value("fail-login").toInt());
    LiveControl::FailNext(LiveOp::Publish, parser.value("fail-publish").toInt());
    LiveControl::FailNext(LiveOp::Play, parser.value("fail-play").toInt());
    if (parser.isSet("media-server")) LiveControl::SetMediaServer(parser.value("media-server").toStdString());

    // As in Vantrel, the windows outlive the services' shutdown.
    LoginForm login;
    {
        login.show();
        // A tip the script does not expect is written down and answered with OK, unless left to be seen.
        std::unique_ptr<ModalAnswerer> answerer;
        if (!parser.isSet("keep-tips")) answerer = std::make_unique<ModalAnswerer>("pushButton_ok");
        Script script(parser.value("account"), parser.value("password"), parser.value("class").toInt(),
                      parser.isSet("teach"));
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QByteArray pending;
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            char buffer[512];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                input.setEnabled(false);
                script.quit();
                return;
            }
            pending.append(buffer, int(n));
            int end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(pending.left(end)).trimmed();
                pending.remove(0, end + 1);
                if (!line.isEmpty()) script.command(line);
            }
        });
        app.exec();
    }
    UserSelf::Shutdown();
    CleanupIMModules();
    return 0;
}
