// The main window after a real login, against the local services (business server, user centre and IM
// service on their own thread): class lists, heartbeat, network notices, IM login, close and teardown.
#include <QSignalSpy>
#include <QTest>

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStackedWidget>
#include <QToolButton>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "Agreement.pb.h"
#include "basetipwidget.h"
#include "businesshandlers.h"
#include "businessserver.h"
#include "classitem.h"
#include "devserviceshost.h"
#include "imloginstate.h"
#include "log.h"
#include "logincallback.h"
#include "loginform.h"
#include "loginwindowdriver.h"
#include "mainform.h"
#include "modalanswerer.h"
#include "recpictoround.h"
#include "mytreeitem.h"
#include "businesspeer.h"
#include "serviceconfig.h"
#include "systeminformation.h"
#include "eventloop.h"
#include "tempworkdir.h"
#include "testlog.h"
#include "tipwatcher.h"
#include "traynotifier.h"
#include "userself.h"

namespace {

constexpr qint64 kStudent = 10002;
constexpr qint64 kTeacher = 10001;
constexpr qint64 kNewcomer = 10009;
const char kLongNick[] = "一二三四五六七八九十";
const char kLongSignature[] = "今天也要认真上课认真听讲好好学习";

// The demo seed with enough classes for two pages of the student's own list, one class the student
// teaches, and an account without any class.
QJsonObject TestSeed() {
    QJsonObject seed = DevServicesHost::defaultSeed();
    QJsonArray accounts = seed.value("accounts").toArray();
    accounts.append(QJsonObject{{"userId", kNewcomer},
                                {"account", "newcomer"},
                                {"password", "newcomer123"},
                                {"nick", QString::fromUtf8(kLongNick)},
                                {"signature", QString::fromUtf8(kLongSignature)},
                                {"sex", "m"}});
    seed["accounts"] = accounts;
    QJsonArray classes = seed.value("classes").toArray();
    for (int i = 0; i < 17; ++i)
        classes.append(QJsonObject{{"classId", 601 + i},
                                   {"chatRoomId", 9601 + i},
                                   {"teacherId", kTeacher},
                                   {"students", QJsonArray{kStudent}},
                                   {"name", QString::number(i + 1)},
                                   {"course", QString::fromUtf8("课程%1").arg(i + 1)},
                                   {"icon", ""},
                                   {"freeType", 0}});
    classes.append(QJsonObject{{"classId", 650},
                               {"chatRoomId", 9650},
                               {"teacherId", kStudent},
                               {"students", QJsonArray{10003}},
                               {"name", "12"},
                               {"course", QString::fromUtf8("小老师的一节超级长标题课")},
                               {"icon", ""},
                               {"freeType", 0}});
    seed["classes"] = classes;
    return seed;
}

// The user's own classes in the seed, by role.
int OwnClasses(const QJsonObject& seed, qint64 user, bool teaching) {
    int n = 0;
    for (const QJsonValue& value : seed.value("classes").toArray()) {
        const QJsonObject entry = value.toObject();
        const bool teaches = entry.value("teacherId").toVariant().toLongLong() == user;
        const bool learns = entry.value("students").toArray().contains(QJsonValue(double(user)));
        if (teaching ? teaches : learns) ++n;
    }
    return n;
}

int PublicClasses(const QJsonObject& seed) {
    int n = 0;
    for (const QJsonValue& course : seed.value("publicCourses").toArray())
        n += course.toObject().value("classes").toArray().size();
    return n;
}

// Runs `emitIt` on a thread of its own, as the io or SDK thread emits, and waits for it with the event loop
// running.
template <typename F>
void EmitOffThread(F emitIt) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        emitIt();
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done.load(); }, 10000)) qFatal("the emitting thread was not served");
    worker.join();
}

QString GroupOf(const ClassItem* card) {
    for (QWidget* p = card->parentWidget(); p; p = p->parentWidget())
        if (auto* group = qobject_cast<myTreeItem*>(p))
            return group->findChild<QToolButton*>("toolButton")->text();
    return QString();
}

template <typename T>
int LiveWidgets() {
    int n = 0;
    for (QWidget* widget : QApplication::allWidgets())
        if (qobject_cast<T*>(widget)) ++n;
    return n;
}

}  // namespace

class TestMainForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        m_work.reset(new TempWorkDir);
        UsePrivateUserDirs(*m_work);
        LogInit(0, 0, nullptr, nullptr);

        m_seed = TestSeed();
        QString error;
        QVERIFY2(m_services.start(m_seed, {"business", "usercentre", "im"}, &error), qPrintable(error));
        const QString ini = m_work->file("service.ini");
        QVERIFY(m_services.writeServiceIni(ini));
        {
            QSettings settings(ini, QSettings::IniFormat);
            settings.beginGroup("service");
            settings.setValue("LoginDataPassword", "local-db-password");
        }
        ServiceConfig::Instance().LoadFrom(ini);
        m_business = qobject_cast<BusinessServer*>(m_services.service("business"));
        QVERIFY(m_business);
        m_work->write("pc.bin", "version=1.0.1");
        SystemInformation::Instance()->IsExit = false;
    }

    void cleanupTestCase() {
        m_login.reset();
        ClearQuitRequest();
        UserSelf::Shutdown();
        m_services.stop();
    }

    // Login, the IM login 300 ms later, both class lists page by page into their groups.
    // A class card refilled (the search reuses its cards) for a class without a picture shows the
    // form's default one, not the picture of the class it showed before.
    void cardRefilledWithoutPictureShowsTheDefault() {
        ClassItem card{zq_mainform::ClassItemInfo()};
        auto* icon = card.findChild<RecPicToRound*>("label_icon");
        const QString shown = icon->styleSheet();
        QVERIFY(shown.contains("touxiang_small.png"));
        icon->setHeadImagePath(":/elsewhere/other.png");
        card.setClassInfo(zq_mainform::ClassItemInfo());
        QCOMPARE(icon->styleSheet(), shown);
    }

    void loginOpensTheMainWindowWithItsClassLists() {
        logIn("student", "student123");
        MainForm* form = mainForm();
        QVERIFY(form->isVisible());
        QVERIFY(m_login->isHidden());
        QCOMPARE(child<QLabel>("label_nick")->text(), QString::fromUtf8("小明"));
        QCOMPARE(form->windowTitle(), QString::fromUtf8("主面板"));
        QVERIFY(!(form->windowFlags() & Qt::WindowStaysOnTopHint));

        QTRY_COMPARE_WITH_TIMEOUT(g_pIMLoginState->status.load(), int(kIMLoginStatusLoggedIn), 10000);
        QCOMPARE(QString::fromStdString(g_pIMLoginState->account.get()), QString::number(kStudent));
        QTRY_COMPARE_WITH_TIMEOUT(LogLineCount("Login IM Service kNIMResSuccess"), 1, 5000);

        const int learning = OwnClasses(m_seed, kStudent, false);
        const int teaching = OwnClasses(m_seed, kStudent, true);
        const int publics = PublicClasses(m_seed);
        QVERIFY(learning + teaching > 16);  // two pages
        QTRY_COMPARE_WITH_TIMEOUT(form->classPager().phase(), ClassListPager::Phase::Done, 15000);
        QCOMPARE(form->classItems().size(), learning + teaching + publics);
        QMap<QString, int> groups;
        for (ClassItem* card : form->classItems()) groups[GroupOf(card)]++;
        QCOMPARE(groups.value(QString::fromUtf8("我的课程")), learning);
        QCOMPARE(groups.value(QString::fromUtf8("我的授课")), teaching);
        QCOMPARE(groups.value(QString::fromUtf8("免费公开课")), publics);
        QCOMPARE(form->classCatalog().size(), learning + teaching + publics);

        // Both pages of the user's list went out (page 0 maybe more than once), then the public list.
        QStringList order;
        for (const auto& frame : m_business->receivedFrames())
            if (frame.typeName == "UserClassDataFetchByPageRequest" ||
                frame.typeName == "PublicCourseClassRequest")
                if (order.isEmpty() || order.last() != frame.typeName) order << frame.typeName;
        QCOMPARE(order, (QStringList{"UserClassDataFetchByPageRequest", "PublicCourseClassRequest"}));

        QVERIFY(child<QRadioButton>("radioButton_class")->isChecked());
        ClassItem* card = cardOf(601);
        QVERIFY(card && card->isVisible());  // "我的课程" is unfolded
        QCOMPARE(card->findChild<QLabel*>("label_courseName")->text(), QString::fromUtf8("课程1 1班"));
        QVERIFY(card->findChild<QPushButton*>("pushButton")->isHidden());
        // 16 characters: cut to 14 and "...", the whole title as tool tip.
        ClassItem* longCard = cardOf(650);
        QCOMPARE(longCard->findChild<QLabel*>("label_courseName")->text(),
                 QString::fromUtf8("小老师的一节超级长标题课 1..."));
        QCOMPARE(longCard->findChild<QLabel*>("label_courseName")->toolTip(),
                 QString::fromUtf8("小老师的一节超级长标题课 12班"));
        QVERIFY(card->findChild<QLabel*>("label_courseName")->toolTip().isEmpty());

        // A late copy of an answer already drawn, after the paging went back to page 0, draws nothing.
        const int cards = form->classItems().size();
        EmitOffThread([] {
            QList<zq_mainform::ClassItemInfo> list;
            zq_mainform::ClassItemInfo info;
            info.ClassID = 701;
            list << info;
            emit UserSelf::Instance()->signal_RequestPublicClassList(0, list);
            emit UserSelf::Instance()->signal_RequestMyClassList(0, list);
        });
        QCOMPARE(form->classItems().size(), cards);
    }

    // Other codes are tried again after a pause, a limited number of times; 302 asks the server to register
    // the user for IM; 415 changes nothing.
    void imLoginFailures() {
        MainForm* form = mainForm();
        QVERIFY(form);
        auto* retry = form->findChild<QTimer*>("imRetryTimer");
        QVERIFY(retry);
        auto fail = [](int code) {
            EmitOffThread([code] {
                emit nim_zelquor::LoginCallback::GetInstance()->signal_LoginCallback(nim::NIMResCode(code));
            });
        };
        const QString request = "IM Login Request name = " + QString::number(kStudent);

        fail(415);
        QVERIFY(!retry->isActive());
        m_business->clearRecords();
        fail(302);
        QVERIFY(!retry->isActive());
        QTRY_COMPARE(frames("RegistNeteaseRequest"), 1);

        // One real retry: not at once, but after the pause.
        const int before = LogLineCount(request);
        fail(408);
        QVERIFY(retry->isActive());
        QCOMPARE(LogLineCount(request), before);
        QTRY_COMPARE_WITH_TIMEOUT(LogLineCount(request), before + 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(form->imLoginRetryCount(), 0, 10000);  // it succeeded

        // Failures that keep coming end after five tries.
        for (int i = 1; i <= 5; ++i) {
            fail(408);
            QVERIFY(retry->isActive());
            QCOMPARE(form->imLoginRetryCount(), i);
            retry->stop();  // as if it had run and failed again
        }
        fail(408);
        QVERIFY(!retry->isActive());
        QCOMPARE(LogLineCount("IM login failed 6 times, no further try"), 1);
        fail(200);
        QCOMPARE(form->imLoginRetryCount(), 0);
    }

    // The first heartbeat comes after 10 s with every class id; a live lesson shows on its card.
    void heartbeatCarriesEveryClassAndMarksLiveLessons() {
        MainForm* form = mainForm();
        QVERIFY(form);
        auto sent = std::make_shared<std::pair<std::mutex, QList<QList<int>>>>();
        const BusinessHandlers::Handler serve = BusinessHandlers::find("HeartBeatRequest");
        m_business->setHandler("HeartBeatRequest",
                               [sent, serve](BusinessServer& server, BusinessConnection& link,
                                             const google::protobuf::Message& message) {
                                   QList<int> ids;
                                   for (int id : static_cast<const HeartBeatRequest&>(message).classid())
                                       ids << id;
                                   {
                                       std::lock_guard<std::mutex> lock(sent->first);
                                       sent->second << ids;
                                   }
                                   serve(server, link, message);
                               });
        auto heartbeats = [sent] {
            std::lock_guard<std::mutex> lock(sent->first);
            return sent->second;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!heartbeats().isEmpty(), 15000);
        QList<int> expected;
        for (const auto& info : form->classCatalog().classes()) expected << info.ClassID;
        QCOMPARE(heartbeats().first(), expected);
        QTRY_COMPARE(form->missedHeartbeatCount(), 0);

        BusinessPeer teacher;
        QVERIFY(teacher.login(kTeacher, "teacher", "teacher123"));
        QVERIFY(teacher.setLesson(501, 1));
        QPushButton* badge501 = cardOf(501)->findChild<QPushButton*>("pushButton");
        QPushButton* badge601 = cardOf(601)->findChild<QPushButton*>("pushButton");
        form->slot_SendHeartBeat();
        QTRY_VERIFY(!badge501->isHidden());
        QVERIFY(badge601->isHidden());

        QVERIFY(teacher.setLesson(501, 0));
        form->slot_SendHeartBeat();
        QTRY_VERIFY(badge501->isHidden());
        m_business->setHandler("HeartBeatRequest", {});
    }

    // Heartbeats without answers: one warning at the fourth, which also makes the link again; the answer on
    // that link, or the link's own return, ends it with the restored notice.
    void unansweredHeartbeatsWarnOnce() {
        MainForm* form = mainForm();
        QVERIFY(form);
        TrayNotifier* tray = form->trayNotifier();
        QVERIFY(tray);
        QSignalSpy messages(tray, &TrayNotifier::signal_messageShown);
        const auto open = [&] {
            int n = 0;
            for (const auto& info : m_business->connections()) n += info.open ? 1 : 0;
            return n;
        };
        QCOMPARE(open(), 1);
        const int made = m_business->connections().size();
        m_business->setHandler("HeartBeatRequest",
                               [](BusinessServer&, BusinessConnection&, const google::protobuf::Message&) {});
        for (int i = 0; i < 3; ++i) form->slot_SendHeartBeat();
        QCOMPARE(messages.count(), 0);
        // The fourth, thirty seconds after the first unanswered one: the warning, and the link made again.
        form->slot_SendHeartBeat();
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QString("Kelvora1.0.1"));
        QCOMPARE(messages.at(0).at(1).toString(), QString::fromUtf8("网络链接似乎有问题,请查看网络连接状况"));
        QCOMPARE(tray->iconState(), TrayNotifier::IconState::Offline);
        QTRY_COMPARE(m_business->connections().size(), made + 1);
        QTRY_COMPARE(open(), 1);
        // Its return is no news while it goes unanswered (a third miss on it would make it again).
        QTRY_COMPARE(form->missedHeartbeatCount(), 0);
        for (int i = 0; i < 2; ++i) form->slot_SendHeartBeat();
        QCOMPARE(messages.count(), 1);
        QCOMPARE(tray->iconState(), TrayNotifier::IconState::Offline);

        // Answered on the link made again: restored.
        m_business->setHandler("HeartBeatRequest", {});
        form->slot_SendHeartBeat();
        QTRY_COMPARE(messages.count(), 2);
        QCOMPARE(messages.at(1).at(1).toString(), QString::fromUtf8("网络链接恢复正常"));
        QCOMPARE(tray->iconState(), TrayNotifier::IconState::Online);
        QCOMPARE(form->missedHeartbeatCount(), 0);

        // The link fails for good: the login window passes the failure on, and it warns at once; its return
        // is passed on too.
        m_business->setRefuseConnections(true);
        m_business->closeConnections();
        QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 3, 15000);
        QCOMPARE(messages.at(2).at(1).toString(), QString::fromUtf8("网络链接似乎有问题,请查看网络连接状况"));
        QCOMPARE(tray->iconState(), TrayNotifier::IconState::Offline);
        m_business->setRefuseConnections(false);
        form->slot_SendHeartBeat();
        QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 4, 15000);
        QCOMPARE(messages.at(3).at(1).toString(), QString::fromUtf8("网络链接恢复正常"));
        QCOMPARE(tray->iconState(), TrayNotifier::IconState::Online);
    }

    void closeMinimiseStayOnTopAndSearchBox() {
        MainForm* form = mainForm();
        QVERIFY(form);
        SystemInformation::Instance()->IsExit = false;
        // No tray here: close and minimise minimise the window instead of hiding it for good.
        QTest::mouseClick(child<QPushButton>("pushButton_close"), Qt::LeftButton);
        QVERIFY(!form->isHidden() && form->isMinimized());
        QCOMPARE(mainForm(), form);
        QVERIFY(form->findChild<QTimer*>("heartbeatTimer")->isActive());  // the session goes on
        form->showNormal();
        QTest::mouseClick(child<QPushButton>("pushButton_min"), Qt::LeftButton);
        QVERIFY(!form->isHidden() && form->isMinimized());
        form->showNormal();

        // Changing the top-most flag leaves a shown window shown, and a hidden one hidden.
        form->show();
        form->slot_setMainTop(true);
        QVERIFY(form->isVisible());
        QVERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint);
        form->slot_setMainTop(false);
        QVERIFY(form->isVisible());
        QVERIFY(!(form->windowFlags() & Qt::WindowStaysOnTopHint));
        form->hide();
        form->slot_setMainTop(true);
        QVERIFY(form->isHidden());
        form->slot_setMainTop(false);
        form->show();

        // Enter in the search box is swallowed; typing goes on as usual.
        auto* search = child<QLineEdit>("lineEdit_search");
        QSignalSpy edits(search, &QLineEdit::returnPressed);
        QTest::keyClicks(search, "abc");
        QTest::keyClick(search, Qt::Key_Return);
        QTest::keyClick(search, Qt::Key_Enter);
        QCOMPARE(search->text(), QString("abc"));
        QCOMPARE(edits.count(), 0);
        search->clear();

        auto* tabs = child<QStackedWidget>("stackedWidget_content");
        QTest::mouseClick(child<QRadioButton>("radioButton_history"), Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(tabs->currentIndex(), 2);
        QTest::mouseClick(child<QRadioButton>("radioButton_class"), Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(tabs->currentIndex(), 0);
    }

    // Cancel keeps the session; OK returns to the login window and nothing of the session is left.
    void accountSwitch() {
        MainForm* form = mainForm();
        QVERIFY(form);
        {
            TipWatcher tips;
            ModalAnswerer cancel("pushButton_cancel");
            form->slot_switchAccountWarinning();
            QCOMPARE(cancel.answered(), 1);
            QCOMPARE(tips.messages, QStringList{QString::fromUtf8("您是否确认切换账号？")});
            QCOMPARE(tips.cancelTexts, QStringList{QString::fromUtf8("取消")});
        }
        QCOMPARE(mainForm(), form);
        QVERIFY(m_login->isInSession());

        {
            ModalAnswerer ok("pushButton_ok");
            form->slot_switchAccountWarinning();
            QCOMPARE(ok.answered(), 1);
        }
        QVERIFY(!m_login->isInSession());
        QVERIFY(m_login->isVisible());
        QCOMPARE(m_login->loginStatusCode(), 1000);
        QTRY_VERIFY(!mainForm());
        QCOMPARE(LiveWidgets<ClassItem>(), 0);
        QCOMPARE(LiveWidgets<BaseTipWidget>(), 0);
        QTRY_COMPARE(g_pIMLoginState->status.load(), int(kIMLoginStatusLoggedOut));
    }

    // An account without classes whose heartbeats are answered is never warned; long names are cut.
    void classlessUserWithAnsweredHeartbeats() {
        // No list answers at all, so the heartbeat carries no class.
        auto swallow = [](BusinessServer&, BusinessConnection&, const google::protobuf::Message&) {};
        m_business->setHandler("UserClassDataFetchByPageRequest", swallow);
        m_business->setHandler("PublicCourseClassRequest", swallow);
        logIn("newcomer", "newcomer123");
        MainForm* form = mainForm();
        QCOMPARE(child<QLabel>("label_nick")->text(), QString::fromUtf8("一二三四五六..."));
        QCOMPARE(child<QLabel>("label_nick")->toolTip(), QString::fromUtf8(kLongNick));
        QCOMPARE(child<QLabel>("label_signature")->text(), QString::fromUtf8("今天也要认真上课认真听..."));

        QSignalSpy messages(form->trayNotifier(), &TrayNotifier::signal_messageShown);
        for (int i = 0; i < 6; ++i) {
            form->slot_SendHeartBeat();
            QTRY_COMPARE(form->missedHeartbeatCount(), 0);
        }
        QCOMPARE(form->classCatalog().size(), 0);
        QCOMPARE(messages.count(), 0);
        m_business->setHandler("UserClassDataFetchByPageRequest", {});
        m_business->setHandler("PublicCourseClassRequest", {});
    }

    // Exit from the window, and the close button with IsExit set: the session's windows go and the
    // application quits; the teardown runs again in the destructor without harm.
    void exitQuits_data() {
        QTest::addColumn<bool>("closeButton");
        QTest::newRow("exit") << false;
        QTest::newRow("close with IsExit") << true;
    }
    void exitQuits() {
        QFETCH(bool, closeButton);
        if (!mainForm()) logIn("teacher", "teacher123");
        MainForm* form = mainForm();
        QVERIFY(form);
        SystemInformation::Instance()->IsExit = closeButton;
        if (closeButton)
            QTimer::singleShot(0, child<QPushButton>("pushButton_close"), &QPushButton::click);
        else
            QTimer::singleShot(0, form, &MainForm::slot_Exit);
        QCOMPARE(RunUntilQuit(20000), 0);
        QVERIFY(!mainForm());
        QCOMPARE(LiveWidgets<ClassItem>(), 0);
        QVERIFY(!m_login->isInSession());
        SystemInformation::Instance()->IsExit = false;
        m_login.reset();
        ClearQuitRequest();
        UserSelf::Instance()->StopConnectSvr();
    }

private:
    void logIn(const QString& account, const QString& password) {
        if (!m_login) {
            m_login.reset(new LoginForm);
            m_login->show();
        }
        m_login->findChild<QComboBox*>("comboBox_name")->setEditText(account);
        m_login->findChild<QLineEdit*>("lineEdit_password")->setText(password);
        QTest::mouseClick(m_login->findChild<QPushButton*>("pushButton_login"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(mainForm() != nullptr, 15000);
        QCOMPARE(m_login->loginStatusCode(), 1504);
    }
    static MainForm* mainForm() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<MainForm*>(widget)) return form;
        return nullptr;
    }
    template <typename W>
    W* child(const char* name) {
        W* widget = mainForm()->findChild<W*>(name);
        if (!widget) qFatal("no widget %s", name);
        return widget;
    }
    ClassItem* cardOf(int classId) {
        for (ClassItem* card : mainForm()->classItems())
            if (card->classInfo().ClassID == classId) return card;
        return nullptr;
    }
    int frames(const QString& typeName) {
        int n = 0;
        for (const auto& frame : m_business->receivedFrames())
            if (frame.typeName == typeName) ++n;
        return n;
    }

    std::unique_ptr<TempWorkDir> m_work;
    QJsonObject m_seed;
    DevServicesHost m_services;
    BusinessServer* m_business = nullptr;
    std::unique_ptr<LoginForm> m_login;
};

QTEST_MAIN(TestMainForm)
#include "test_mainform.moc"
