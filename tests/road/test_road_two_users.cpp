// Two ordinary users of one machine each hold a class at the same time: their own kelvora-services (the
// default media workers) with a teacher (offscreen, pattern camera, a tone as microphone) and a student on
// the X server, all signing in as the same accounts. Both students see and hear their own teacher: nothing
// of one user's run gets in the other's way (temporary and media folders, locks, ports, XDG folders). And
// neither user can open the other's service.ini, logs, media folders or the services' status file. Only
// root can be two users: run as anyone else, the suite skips.
#include <QTest>

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

#include <sys/wait.h>
#include <unistd.h>

#include "alsatestconfig.h"
#include "goertzel.h"
#include "scriptedclientprocess.h"
#include "servicesprocess.h"
#include "tempworkdir.h"
#include "testuser.h"
#include "treepath.h"

namespace {
const int kRate = 44100;

bool Plays(const QJsonObject& status) { return status.value("plays").toArray().contains("release-501"); }
long long Shown(const QJsonObject& status) { return status.value("framesShown").toVariant().toLongLong(); }

// Whether `user` can open `path` for reading (a folder: list it), tried in a child that drops to it.
bool Opens(const TestUser& user, const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
        if (!user.drop()) ::_exit(2);
        ::_exit(::open(name.constData(), O_RDONLY | O_CLOEXEC) >= 0 ? 0 : 1);
    }
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One user's class: its services, teacher and student, in a folder of the user's own.
struct Side {
    QString name;
    TestUser user;
    QString dir;
    ServicesProcess services;
    std::unique_ptr<AlsaTestConfig> teacherSound, studentSound;
    std::unique_ptr<ScriptedClientProcess> teacher, student;

    QString file(const QString& path) const { return dir + "/" + path; }

    // The folders and files below `dir` that hold what no other user may read, and this user's media
    // folders (found by the services' pid in their owner file; what the nodes write is inside them).
    QStringList secrets() const {
        QStringList found;
        for (const char* client : {"services", "teacher", "student"})
            found << file(QString(client) + "/service.ini");
        found << file("services/Log/kelvora-services.url");
        for (const char* logs : {"services/Log", "teacher/Log", "student/Log"})
            for (const QFileInfo& log : QDir(file(logs)).entryInfoList({"*.log"}, QDir::Files))
                found << log.filePath();
        for (const QFileInfo& media :
             QDir(QDir::tempPath()).entryInfoList({"kelvora-media-*"}, QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile owner(media.filePath() + "/owner");
            if (owner.open(QIODevice::ReadOnly) &&
                owner.readAll().split(' ').value(0).toLongLong() == services.pid())
                found << media.filePath();
        }
        return found;
    }
};
}  // namespace

class TestRoadTwoUsers : public QObject {
    Q_OBJECT
    std::unique_ptr<TempWorkDir> m_work;
    Side m_sides[2];

    bool teacherShares(Side& side) {
        return side.teacher->waitFor(
            [](const QJsonObject& s) {
                return s["lesson"] == 1 && s["camera"] == 1 && s["published"] == "release-501" &&
                       s["framesSent"].toBool();
            },
            qPrintable(side.name + "'s camera published"));
    }
    bool studentPlaysPictures(Side& side) {
        const long long before = Shown(side.student->last());
        return side.student->waitFor(
            [&](const QJsonObject& s) {
                return Plays(s) && Shown(s) > before + 15 && s["shownSize"] == "1280x720";
            },
            qPrintable(side.name + "'s teacher's pictures"));
    }
    bool studentHearsTheTone(Side& side) {
        return side.studentSound->playsTone(kRate, 1000, size_t(kRate) / 2, ScriptedClientProcess::kWaitMs);
    }

private slots:
    void initTestCase() {
        if (::geteuid() != 0) QSKIP("only root can run programs as two other users");
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QFAIL("no DISPLAY (run the suite under xvfb-run)");
        m_work.reset(new TempWorkDir);
        m_sides[0].user = TestUser::get();
        m_sides[1].user = TestUser::second();
        QVERIFY(m_sides[0].user.uid != m_sides[1].user.uid);
        for (int i = 0; i < 2; ++i) {
            Side& side = m_sides[i];
            side.name = side.user.name();
            // A folder the other user may pass through and list, so that only the modes of what the
            // programs write keep it out.
            side.dir = m_work->file(side.name);
            QDir().mkpath(side.dir);
            QFile::setPermissions(side.dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther);
            side.services.setUser(side.user);
            QDir().mkpath(side.file("services"));
        }
        // Both services run before either has clients, so that their nodes start side by side.
        for (Side& side : m_sides) {
            QVERIFY(side.services.start(KV_SERVICES, side.file("services")));
            if (side.services.serviceValue("LiveMediaServer").isEmpty())
                QFAIL(qPrintable(side.name + "'s services started no media server (the reason is above)"));
        }
        for (Side& side : m_sides) {
            QDir().mkpath(side.file("teacher-sound"));
            QDir().mkpath(side.file("student-sound"));
            side.teacherSound.reset(new AlsaTestConfig(side.file("teacher-sound"), 1000, 180));
            side.studentSound.reset(new AlsaTestConfig(side.file("student-sound"), 1000, 1));
            QVERIFY(side.teacherSound->ok() && side.studentSound->ok());
            side.user.give(side.file("teacher-sound"));
            side.user.give(side.file("student-sound"));
            QProcessEnvironment studentEnv = side.studentSound->environment();
            studentEnv.insert("QT_QPA_PLATFORM", "xcb");
            side.student.reset(new ScriptedClientProcess(KV_SCRIPTED_CLIENT, side.name + "'s student",
                                                         side.services.clientDir(side.file("student")),
                                                         studentEnv, side.user));
            side.teacher.reset(new ScriptedClientProcess(KV_SCRIPTED_CLIENT, side.name + "'s teacher",
                                                         side.services.clientDir(side.file("teacher")),
                                                         side.teacherSound->environment(), side.user));
            QVERIFY(
                side.student->start({"--account", "student", "--password", "student123", "--class", "501"}));
        }
        for (Side& side : m_sides)
            QVERIFY(side.student->waitFor(
                [](const QJsonObject& s) { return s["phase"] == "class" && s["room"].toBool(); },
                qPrintable(side.name + "'s classroom")));
        for (Side& side : m_sides)
            QVERIFY(side.teacher->start(
                {"--account", "teacher", "--password", "teacher123", "--class", "501", "--teach"}));
    }

    void cleanupTestCase() {
        for (Side& side : m_sides) {
            if (side.teacher) side.teacher->stop();
            if (side.student) side.student->stop();
            side.services.stop();
        }
    }

    void eachStudentSeesAndHearsTheirOwnTeacher() {
        for (Side& side : m_sides) QVERIFY(teacherShares(side));
        for (Side& side : m_sides) {
            QVERIFY(studentPlaysPictures(side));
            QVERIFY2(studentHearsTheTone(side), qPrintable(side.name + "'s student hears no tone"));
        }
        // Each on their own services' media nodes, on ports of their own.
        QVERIFY(m_sides[0].services.serviceValue("LiveMediaServer") !=
                m_sides[1].services.serviceValue("LiveMediaServer"));
    }

    void neitherUserOpensTheOthersSecrets() {
        for (int i = 0; i < 2; ++i) {
            const Side& owner = m_sides[i];
            const TestUser& other = m_sides[1 - i].user;
            const QStringList secrets = owner.secrets();
            // The services' log and both clients' logs, and at least one media folder.
            QVERIFY2(secrets.filter(QRegularExpression("/Log/.*\\.log$")).size() >= 3,
                     qPrintable(secrets.join(' ')));
            QVERIFY2(secrets.filter(QRegularExpression("kelvora-media-[^/]*$")).size() >= 1,
                     qPrintable(secrets.join(' ')));
            for (const QString& secret : secrets) {
                QVERIFY2(Opens(owner.user, secret), qPrintable(secret));
                QVERIFY2(!Opens(other, secret), qPrintable(other.name() + " opens " + secret));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestRoadTwoUsers)
#include "test_road_two_users.moc"
