// The personal-data window and the avatar editor against the local user centre (on its own thread):
// the save over HTTP with its tips, a contact's display and remark, and every path of the editor.
#include <QSignalSpy>
#include <QTest>

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTextEdit>
#include <QToolButton>

#include <memory>

#include "cuserdatacenterinterface.h"
#include "devserviceshost.h"
#include "editpersonalicon.h"
#include "errorhint.h"
#include "httpclient.h"
#include "log.h"
#include "modalanswerer.h"
#include "passworddigest.h"
#include "modalscript.h"
#include "personaldataform.h"
#include "recpictoround.h"
#include "screenshot.h"
#include "serviceconfig.h"
#include "tempworkdir.h"
#include "testlog.h"
#include "tipwatcher.h"
#include "usercentre.h"
#include "userself.h"
#include "widgethelpers.h"

namespace {

// Log text that marks one save request. The tests count its occurrences before and after an action
// and compare the difference, because earlier cases leave their own lines in the log. It has to
// match the logged text exactly, or the "no request" checks would pass without proving anything.
const char kRequestLine[] = "UserBaseDataModify() request post string Begin";

// A login check, as another sign-in of the account reads what the user centre stored. It ends the sign-in
// the session held, so the session takes the new one's token.
LoginVerifyResult Login(const char* account, const char* password) {
    LoginVerifyResult result;
    CUserDataCenterInterface::GetInstance()->LoginVerify(account, PasswordDigest(password), &result);
    // Only a login of the session's own account replaces the token. After a failed login, or one
    // of another account, the session keeps the token it has.
    if (result.ok && UserSelf::Instance()->account == QString::fromUtf8(result.account.c_str()))
        UserSelf::Instance()->token = QString::fromStdString(result.token);
    return result;
}

// Returns the text as the reader sees it. Had a value been parsed as HTML, its tags would be
// missing here and the comparison with the raw string would fail.
QString Plain(QWidget* parent, const char* name) { return Child<QTextEdit>(parent, name)->toPlainText(); }

// Delivers the key straight to the widget, whatever has the focus, and returns after the handler
// has run, so callers can check the result at once. sendEvent does not take ownership, so the
// event may live on the stack.
void PressKey(QWidget* widget, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

}  // namespace

// The cases share one running user centre, the ServiceConfig and UserSelf singletons and the log.
// init() brings configuration, reply fault and session back before every case and data row, so a
// case may break them freely. Data stored at the user centre is not reset there: a case that
// changes the nick or sex has to restore them itself.
class TestPersonalDataForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        m_work.reset(new TempWorkDir);
        LogInit(0, 0, nullptr, nullptr);
        QString error;
        // Only the user centre is started. If it fails, the assertion leaves this slot and QtTest
        // runs none of the cases.
        QVERIFY2(m_services.start(DevServicesHost::defaultSeed(), {"usercentre"}, &error), qPrintable(error));
        QVERIFY(m_services.writeServiceIni(m_work->file("service.ini")));
        // Must come before the first login, which would otherwise not go to the local service.
        ServiceConfig::Instance().LoadFrom(m_work->file("service.ini"));
        m_centre = qobject_cast<UserCentre*>(m_services.service("usercentre"));
        QVERIFY(m_centre);
        m_small = m_work->write("small.png", SolidPng(Qt::darkCyan, 2000));
        // One byte below 1 MiB (1048576), the largest size the editor accepts. The next file has
        // exactly 1 MiB and is already refused.
        m_limit = m_work->write("limit.png", SolidPng(Qt::darkCyan, 1048575));
        m_big = m_work->write("big.png", SolidPng(Qt::darkCyan, 1048576));
        m_empty = m_work->write("empty.png", QByteArray());
    }
    // Runs before each data row too. The login comes last because it needs the fault cleared and
    // the address of the local service loaded again.
    void init() {
        m_centre->setReplyFault(UserCentre::ReplyFault::None);
        ServiceConfig::Instance().LoadFrom(m_work->file("service.ini"));
        logInAs("student", "student123");
    }
    void cleanupTestCase() {
        UserSelf::Shutdown();
        m_services.stop();
    }

    // The user's own data; names and texts are shown as plain text, long names cut with a tool tip.
    void ownProfileIsPlainText() {
        UserSelf* self = UserSelf::Instance();
        // 21 characters including the tags, so the nick tests shortening and escaping at the same
        // time.
        self->nick = "<b>abcdefghijklmn</b>";
        self->signature = "<img src=\"x.png\">hi";
        PersonalDataForm form;
        form.showSelfInfo();
        QVERIFY(form.isVisible());
        // Page 1 of stackedWidget displays the data, page 0 edits it.
        QCOMPARE(Child<QStackedWidget>(&form, "stackedWidget")->currentIndex(), 1);
        QVERIFY(Child<QToolButton>(&form, "toolButton_editRemark")->isHidden());
        QVERIFY(Child<QWidget>(&form, "widget_otherPhone")->isHidden());
        QCOMPARE(Plain(&form, "textEdit_Id"), QString("student(10002)"));
        QCOMPARE(Plain(&form, "textEdit_Sex"), QString::fromUtf8("男"));
        QCOMPARE(Plain(&form, "textEdit_Signature"), self->signature);
        // Parsed as HTML, the signature would leave a real img element in the document. As plain
        // text its angle bracket is escaped, so "<img" cannot occur.
        QVERIFY(!Child<QTextEdit>(&form, "textEdit_Signature")->toHtml().contains("<img"));
        auto* head = Child<QLabel>(&form, "label_headname");
        QCOMPARE(head->textFormat(), Qt::PlainText);
        // The header keeps the first 13 characters and adds three dots: "<b>" plus "abcdefghij" is
        // 13. The tags count as ordinary characters.
        QCOMPARE(head->text(), QString("<b>abcdefghij..."));
        // Qt detects rich text in tool tips by itself, so the full nick has to be escaped there to
        // appear literally.
        QVERIFY(head->toolTip().contains("&lt;b&gt;abcdefghijklmn&lt;/b&gt;"));
        self->nick = QString::fromUtf8("小明");
        self->signature = QString::fromUtf8("今天也要认真上课");
        self->email = "ming@school.cn";
        // A second call on the open form has to replace the values already shown.
        form.showSelfInfo();
        SaveScreenshot(&form, "profile_view");
    }

    // The save reaches the user centre with each value escaped; the window, the user record and the
    // main window's signal follow the answer.
    void saveReachesTheUserCentre_data() {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("sexItem");
        QTest::addColumn<QString>("storedSignature");
        QTest::addColumn<QString>("userSex");
        // Unescaped, "a&b=c d" would end the signature at "a" and add a field named b to the
        // request body.
        QTest::newRow("& and = in the signature, male") << "a&b=c d" << QString::fromUtf8("男") << "a&b=c d"
                                                        << "m";
        // An empty signature is stored as a single space, and the undisclosed choice is kept as
        // "unknow", spelled this way on both sides.
        QTest::newRow("empty signature, undisclosed") << "" << QString::fromUtf8("保密") << " "
                                                      << "unknow";
    }
    void saveReachesTheUserCentre() {
        QFETCH(QString, signature);
        QFETCH(QString, sexItem);
        QFETCH(QString, storedSignature);
        QFETCH(QString, userSex);
        PersonalDataForm form;
        form.showSelfInfo();
        Click(&form, "toolButton_editSelf");
        QCOMPARE(Child<QStackedWidget>(&form, "stackedWidget")->currentIndex(), 0);
        // The edit page is filled from the session, so this relies on the nick and sex that
        // restoreStudent() put back after the row before.
        QCOMPARE(Child<QLineEdit>(&form, "lineEdit_nickEdit")->text(), QString::fromUtf8("小明"));
        QCOMPARE(Child<QComboBox>(&form, "comboBox_sex")->currentText(), QString::fromUtf8("男"));
        Child<QLineEdit>(&form, "lineEdit_nickEdit")->setText(QString::fromUtf8("小明同学"));
        Child<QLineEdit>(&form, "lineEdit_signatureEdit")->setText(signature);
        Child<QComboBox>(&form, "comboBox_sex")->setCurrentText(sexItem);
        Child<QLineEdit>(&form, "lineEdit_emailEdit")->setText("ming@school.edu.cn");
        // The spy has to exist before the click: the save completes inside it, and the signal has
        // already been sent when Click returns.
        QSignalSpy changed(&form, &PersonalDataForm::signal_ChangeNickAndSignature);
        Click(&form, "pushButton_saveSelf");

        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), QString::fromUtf8("小明同学"));
        QCOMPARE(changed.at(0).at(1).toString(), storedSignature);
        QCOMPARE(Child<QStackedWidget>(&form, "stackedWidget")->currentIndex(), 1);
        QCOMPARE(Plain(&form, "textEdit_Sex"), sexItem);
        QCOMPARE(Plain(&form, "textEdit_Email"), QString("ming@school.edu.cn"));
        QCOMPARE(Child<QLabel>(&form, "label_headname")->text(), QString::fromUtf8("小明同学"));
        UserSelf* self = UserSelf::Instance();
        QCOMPARE(self->nick, QString::fromUtf8("小明同学"));
        QCOMPARE(self->signature, storedSignature);
        QCOMPARE(self->sex, userSex);
        QCOMPARE(self->email, QString("ming@school.edu.cn"));

        // Reads the values back from the user centre, so the test does not rest on what the client
        // kept. Login also stores the new token, which restoreStudent() needs because the previous
        // one is no longer valid.
        const LoginVerifyResult again = Login("student", "student123");
        QCOMPARE(QString::fromStdString(again.nick), QString::fromUtf8("小明同学"));
        QCOMPARE(QString::fromStdString(again.mark), storedSignature);
        QCOMPARE(QString::fromStdString(again.sex), userSex);
        restoreStudent();
    }

    // A nick or an e-mail that may not go out: the hint under the form, no request.
    void invalidInputShowsAHint_data() {
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("hint");
        QTest::newRow("short nick") << "a"
                                    << "ming@school.cn" << QString::fromUtf8("昵称不能小于2字节!");
        QTest::newRow("empty e-mail") << "ab"
                                      << "" << QString::fromUtf8("邮箱不能为空!");
        QTest::newRow("bad e-mail") << "ab"
                                    << "ming@school.c" << QString::fromUtf8("请输入正确的邮箱格式!");
    }
    void invalidInputShowsAHint() {
        QFETCH(QString, nick);
        QFETCH(QString, email);
        QFETCH(QString, hint);
        PersonalDataForm form;
        form.showSelfInfo();
        Click(&form, "toolButton_editSelf");
        Child<QLineEdit>(&form, "lineEdit_nickEdit")->setText(nick);
        Child<QLineEdit>(&form, "lineEdit_emailEdit")->setText(email);
        const int requests = LogLineCount(kRequestLine);
        PressKey(&form, Qt::Key_Return);  // Enter saves on the edit page
        QCOMPARE(LogLineCount(kRequestLine), requests);
        ErrorHint* shown = nullptr;
        // The hint is a window of its own and not a child of the form, so it is looked for among
        // the top-level widgets. Hidden hints are skipped.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* h = qobject_cast<ErrorHint*>(w))
                if (h->isVisible()) shown = h;
        QVERIFY(shown);
        QCOMPARE(shown->findChild<QLabel*>("label_content")->text(), hint);
        // Comparing with a QLatin1String compares the characters. Two plain char pointers would
        // compare addresses.
        if (QTest::currentDataTag() == QLatin1String("bad e-mail")) {
            // Gives the form and the hint time to be painted before the screen is grabbed.
            QTest::qWait(200);
            SaveScreenArea(form.frameGeometry().adjusted(-20, 0, 60, 20), "profile_edit_hint");
        }
        // A hint left visible could be mistaken for the next row's.
        shown->hide();
        QCOMPARE(Child<QStackedWidget>(&form, "stackedWidget")->currentIndex(), 0);
    }

    // Each failure shows its tip; the edits stay and nothing of the user changes.
    void failureTipsKeepTheEdits_data() {
        // The situation column is a keyword that the test turns into a setup: a dead address, an
        // invalid token or a reply fault.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("tip");
        const QString failed = QString::fromUtf8("用户数据中心修改个人资料失败，请稍后再试！");
        QTest::newRow("unreachable") << "unreachable" << failed;
        QTest::newRow("failure status") << "bad token" << failed;
        // The request succeeds with status 0 but the reply lacks the user's data. This counts as a
        // failure and has its own text.
        QTest::newRow("status 0 without detail")
            << "no detail" << QString::fromUtf8("用户数据中心修改个人资料返回数据失败，请稍后再试！");
    }
    void failureTipsKeepTheEdits() {
        QFETCH(QString, situation);
        QFETCH(QString, tip);
        // The three setups alter shared state and are not undone here; init() does that before the
        // next row.
        if (situation == "unreachable") useAuthCentre(closedPort());
        if (situation == "bad token") UserSelf::Instance()->token = "not-a-token";
        if (situation == "no detail") m_centre->setReplyFault(UserCentre::ReplyFault::NoUserDetail);

        PersonalDataForm form;
        form.showSelfInfo();
        Click(&form, "toolButton_editSelf");
        Child<QLineEdit>(&form, "lineEdit_nickEdit")->setText(QString::fromUtf8("改过的"));
        QSignalSpy changed(&form, &PersonalDataForm::signal_ChangeNickAndSignature);
        // The watcher and the answerer must be in place before the click, since the tip is shown
        // and answered while Click is still running.
        TipWatcher tips;
        ModalAnswerer ok("pushButton_ok");
        Click(&form, "pushButton_saveSelf");
        QCOMPARE(tips.messages, QStringList{tip});
        // Exactly one tip, with an empty cancel text.
        QCOMPARE(tips.cancelTexts, QStringList{QString()});
        QCOMPARE(changed.count(), 0);
        QCOMPARE(Child<QStackedWidget>(&form, "stackedWidget")->currentIndex(), 0);
        QCOMPARE(Child<QLineEdit>(&form, "lineEdit_nickEdit")->text(), QString::fromUtf8("改过的"));
        // The display page still holds the old nick although the edit page keeps the typed one:
        // the two change together only after a successful save.
        QCOMPARE(Plain(&form, "textEdit_Nick"), QString::fromUtf8("小明"));
        QCOMPARE(UserSelf::Instance()->nick, QString::fromUtf8("小明"));
    }

    // A contact: read-only data as plain text, the remark as header, no avatar editor; a stranger has no
    // buttons at all.
    void contactDisplay() {
        PersonalDataForm form;
        // Relation 1 is a contact whose remark can be edited, relation 2 a stranger.
        UserInfo friendInfo = contact(1);
        friendInfo.alias = QString::fromUtf8("一二三四五六七八九十一二三四五六七八九十");
        form.showFriendInfo(friendInfo);
        QCOMPARE(Child<QStackedWidget>(&form, "stackedWidget")->currentIndex(), 1);
        QVERIFY(Child<QToolButton>(&form, "toolButton_editSelf")->isHidden());
        QVERIFY(!Child<QToolButton>(&form, "toolButton_editRemark")->isHidden());
        // The remark has 20 characters and is cut by the same rule as the nick: 13 characters and
        // three dots. The full text stays in the tool tip and the remark field.
        QCOMPARE(Child<QLabel>(&form, "label_headname")->text(),
                 QString::fromUtf8("一二三四五六七八九十一二三..."));
        QVERIFY(Child<QLabel>(&form, "label_headname")->toolTip().contains(friendInfo.alias));
        QCOMPARE(Plain(&form, "textEdit_Remark"), friendInfo.alias);
        QCOMPARE(Plain(&form, "textEdit_Nick"), friendInfo.nick);
        QCOMPARE(Plain(&form, "textEdit_Email"), friendInfo.email);
        QCOMPARE(Plain(&form, "textEdit_Sex"), QString::fromUtf8("女"));
        // A contact shows the bare id, where the user's own page shows the account with the id in
        // brackets.
        QCOMPARE(Plain(&form, "textEdit_Id"), QString("10003"));

        // The avatar belongs to the contact: a click opens nothing.
        QTest::mouseClick(Child<QLabel>(&form, "label_headImage"), Qt::LeftButton);
        // Counts editors below the form as well as top-level ones, so an editor would be found
        // wherever it was parented.
        QCOMPARE(form.findChildren<EditPersonalIcon*>().size() + editors(), 0);

        PersonalDataForm strangerForm;
        strangerForm.showFriendInfo(contact(2));
        QVERIFY(Child<QToolButton>(&strangerForm, "toolButton_editSelf")->isHidden());
        QVERIFY(Child<QToolButton>(&strangerForm, "toolButton_editRemark")->isHidden());
        // Without a remark the header falls back to the nick, again with its markup as plain text.
        QCOMPARE(Child<QLabel>(&strangerForm, "label_headname")->text(), QString("<i>peer</i>"));
    }

    // The remark as it is handed back: without tabs, the nick when empty.
    void remarkRules_data() {
        // Tabs are removed first and the emptiness check follows. "\t\t" therefore becomes empty
        // and gives the nick, just like an empty input.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("alias");
        QTest::newRow("tabs removed") << "\t新\t备注\t" << QString::fromUtf8("新备注");
        QTest::newRow("empty gives the nick") << "" << QString("<i>peer</i>");
        QTest::newRow("only tabs gives the nick") << "\t\t" << QString("<i>peer</i>");
        QTest::newRow("markup stays text") << "<b>x</b>" << QString("<b>x</b>");
    }
    void remarkRules() {
        QFETCH(QString, typed);
        QFETCH(QString, alias);
        PersonalDataForm form;
        form.showFriendInfo(contact(1));
        QSignalSpy changed(&form, &PersonalDataForm::signal_ChangeAlias);
        Click(&form, "toolButton_editRemark");
        // Page 1 of stackedWidget_2 is the remark editor and page 0 the plain display. Saving has
        // to lead back to page 0.
        QCOMPARE(Child<QStackedWidget>(&form, "stackedWidget_2")->currentIndex(), 1);
        Child<QTextEdit>(&form, "textEdit_Remark")->setPlainText(typed);
        if (QTest::currentDataTag() == QLatin1String("tabs removed")) SaveScreenshot(&form, "contact_remark");
        Click(&form, "pushButton_saveFriend");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), alias);
        QCOMPARE(Child<QLabel>(&form, "label_headname")->text(), alias);
        QCOMPARE(Child<QStackedWidget>(&form, "stackedWidget_2")->currentIndex(), 0);
    }

    // Enter saves the remark only while its editor is open; on the own display page it does nothing;
    // Escape closes the window.
    void enterAndEscape() {
        PersonalDataForm form;
        form.showFriendInfo(contact(1));
        QSignalSpy changed(&form, &PersonalDataForm::signal_ChangeAlias);
        PressKey(&form, Qt::Key_Return);
        QCOMPARE(changed.count(), 0);
        Click(&form, "toolButton_editRemark");
        Child<QTextEdit>(&form, "textEdit_Remark")->setPlainText(QString::fromUtf8("同桌"));
        // Key_Enter is the key on the numeric pad and Key_Return the main one. Qt reports them as
        // different keys, and both have to save.
        PressKey(&form, Qt::Key_Enter);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), QString::fromUtf8("同桌"));
        // Opening and cancelling closes the editor without a signal. The Return after it must not
        // save either, so the count stays at 1.
        Click(&form, "toolButton_editRemark");
        Click(&form, "pushButton_cancelFriend");
        PressKey(&form, Qt::Key_Return);
        QCOMPARE(changed.count(), 1);

        PersonalDataForm own;
        own.showSelfInfo();
        // An own profile is saved by a request and not by signal_ChangeAlias, so the log shows
        // whether Return did anything.
        const int requests = LogLineCount(kRequestLine);
        PressKey(&own, Qt::Key_Return);
        QCOMPARE(LogLineCount(kRequestLine), requests);
        PressKey(&own, Qt::Key_Escape);
        QVERIFY(!own.isVisible());
    }

    // Every path through the avatar editor: the choices made, whether "保存修改" uploads, and what the user
    // was told. A choice of "" cancels the file dialog.
    void avatarEditor_data() {
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<QString>("uploaded");  // the file that reaches the user centre, or empty
        QTest::addColumn<bool>("staysOpen");    // "保存修改" neither uploads nor closes
        QTest::addColumn<QStringList>("told");
        const QString tooBig = QString::fromUtf8("头像图片大小不能超过1M,请重新选择！");
        const QString unreadable = QString::fromUtf8("头像图片无法读取,请重新选择！");
        const QString none = QString::fromUtf8("未选择图片");
        QTest::newRow("1048575 bytes accepted") << QStringList{"limit"} << "limit" << false << QStringList();
        QTest::newRow("1048576 bytes refused") << QStringList{"big"} << "" << false << QStringList{tooBig};
        // A list holding one empty string is a file dialog that gets cancelled. The empty list in
        // the last row means no file dialog is opened at all.
        QTest::newRow("nothing chosen") << QStringList{""} << "" << false << QStringList{none};
        QTest::newRow("a cancelled second choice uploads the first")
            << QStringList{"small", ""} << "small" << false << QStringList{none};
        // A too large file blocks saving even though the first choice was valid: nothing is
        // uploaded and the editor stays open. The unreadable file two rows below behaves
        // differently and leaves the first choice usable.
        QTest::newRow("a too large second choice blocks")
            << QStringList{"small", "big"} << "" << true << QStringList{tooBig};
        QTest::newRow("empty file refused") << QStringList{"empty"} << "" << false << QStringList{unreadable};
        QTest::newRow("empty second choice keeps the first")
            << QStringList{"small", "empty"} << "small" << false << QStringList{unreadable};
        QTest::newRow("save before any choice") << QStringList() << "" << false << QStringList();
    }
    void avatarEditor() {
        QFETCH(QStringList, choices);
        QFETCH(QString, uploaded);
        QFETCH(bool, staysOpen);
        QFETCH(QStringList, told);
        const QMap<QString, QString> files{
            {"limit", m_limit}, {"big", m_big}, {"small", m_small}, {"empty", m_empty}};
        const QString iconBefore = UserSelf::Instance()->icon;

        PersonalDataForm form;
        form.showSelfInfo();
        QStringList changed;
        // The signal passes a reference, so the lambda stores a copy of the URL.
        connect(&form, &PersonalDataForm::signal_ChangeHeadImage, this,
                [&changed](QString& url) { changed << url; });
        TipWatcher tips;
        QStringList boxes;
        bool stayed = false;
        // Holds one handler per modal window, in the order the windows become active. All of them
        // are queued before the click that opens the editor, because that click returns only after
        // the editor has closed. For "small", "big" the script has six steps: editor, file dialog,
        // editor, file dialog, tip, and the editor for saving.
        ModalScript script;
        for (const QString& choice : choices) {
            script.on<EditPersonalIcon>([](EditPersonalIcon* d) { Click(d, "pushButton_add"); });
            const QString path = files.value(choice);
            // The path is captured by value because the handler runs long after this loop
            // iteration has ended. A cancelled choice has no entry in the map and yields an empty
            // path, which rejects the dialog.
            script.on<QFileDialog>([path](QFileDialog* d) {
                if (path.isEmpty()) return d->reject();
                // Typed, as the user would: selectFile leaves a focused name field alone.
                d->findChild<QLineEdit*>("fileNameEdit")->setText(path);
                // accept() is protected in QFileDialog but public in QDialog. The call is virtual,
                // so the file dialog's own version still runs.
                static_cast<QDialog*>(d)->accept();
            });
            // What follows depends on the choice: a cancelled dialog brings a message box, a too
            // large or empty file a tip, and an accepted picture nothing. A handler queued for a
            // window that never appears would hold up the steps behind it.
            if (choice.isEmpty())
                script.on<QMessageBox>([&boxes](QMessageBox* b) {
                    boxes << b->windowTitle() + "|" + b->text();
                    b->button(QMessageBox::Ok)->click();
                });
            else if (choice == "big" || choice == "empty")
                script.on<BaseTipWidget>([](BaseTipWidget* t) { t->ui->pushButton_ok->click(); });
        }
        script.on<EditPersonalIcon>([&stayed](EditPersonalIcon* d) {
            if (QTest::currentDataTag() == QLatin1String("1048575 bytes accepted")) {
                QTest::qWait(100);
                SaveScreenArea(d->frameGeometry(), "editor_preview");
            }
            // A successful save may close and delete the editor during the click. The QPointer
            // then becomes null, where d would dangle.
            QPointer<EditPersonalIcon> editor(d);
            Click(d, "pushButton_save");
            stayed = editor && editor->isVisible();
            // The editor that stayed open has to be closed here, or the click that opened it would
            // never return.
            if (stayed) Click(d, "pushButton_close");
        });
        const int requests = LogLineCount(kRequestLine);
        QTest::mouseClick(Child<QLabel>(&form, "label_headImage"), Qt::LeftButton);

        // A step left over means that an expected window did not appear.
        QCOMPARE(script.remaining(), 0);
        QCOMPARE(stayed, staysOpen);
        // Tips and message boxes are collected separately and joined here. No row produces both,
        // so the order between them does not matter.
        QStringList all = tips.messages;
        for (const QString& box : boxes) {
            QCOMPARE(box, none() + "|" + none());
            all << none();
        }
        QCOMPARE(all, told);
        // The editor is destroyed only once the event loop runs again, hence the retry.
        QTRY_COMPARE(editors(), 0);  // released after it closed
        // An upload is announced by exactly one save request, and refused or cancelled choices by
        // none.
        QCOMPARE(LogLineCount(kRequestLine) - requests, uploaded.isEmpty() ? 0 : 1);
        if (uploaded.isEmpty()) {
            QCOMPARE(changed.count(), 0);
            QCOMPARE(UserSelf::Instance()->icon, iconBefore);
            return;
        }
        const QString url = UserSelf::Instance()->icon;
        // The uploaded picture gets a new address, which the user record, the signal and the next
        // login must agree on.
        QVERIFY(url != iconBefore);
        QCOMPARE(changed, QStringList{url});
        const LoginVerifyResult again = Login("student", "student123");
        QCOMPARE(QString::fromStdString(again.ico), url);
        std::string served;
        QCOMPARE(HttpClient::GetInstance()->Get(url.toStdString(), served), 0);
        // The served bytes equal the chosen file, so the picture is stored as it was and not
        // encoded again.
        QCOMPARE(QByteArray::fromStdString(served),
                 m_work->read(QFileInfo(files.value(uploaded)).fileName()));
        // The window's avatar shows the new picture once it is fetched.
        const QString cached = "icon/" + RecPicToRound::urlFileBaseName(url) + ".png";
        QTRY_VERIFY(QFile::exists(cached));
        QTRY_VERIFY(Child<QLabel>(&form, "label_headImage")->styleSheet().contains(cached));
    }

    // One editor at a time; Escape closes it like its close button, and the next click makes a new one.
    void oneEditorAtATimeAndEscape() {
        PersonalDataForm form;
        form.showSelfInfo();
        int seen = 0;
        ModalScript script;
        // The handler runs while the outer slot_showEditIcon() is still waiting for the editor.
        // Escape ends that wait, so the outer call returns and seen can be checked.
        script.on<EditPersonalIcon>([&](EditPersonalIcon* d) {
            form.slot_showEditIcon();  // returns at once: the open editor stays the only one
            seen = editors();
            PressKey(d, Qt::Key_Escape);
        });
        form.slot_showEditIcon();
        QCOMPARE(seen, 1);
        QTRY_COMPARE(editors(), 0);
        // Opening once more shows that closing by Escape released the guard against a second
        // editor.
        script.on<EditPersonalIcon>([](EditPersonalIcon* d) { Click(d, "pushButton_close"); });
        form.slot_showEditIcon();
        QCOMPARE(script.remaining(), 0);
        QTRY_COMPARE(editors(), 0);
    }

private:
    static QString none() { return QString::fromUtf8("未选择图片"); }
    // Hidden editors count too, so zero means that they are destroyed and not merely closed.
    static int editors() {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<EditPersonalIcon*>(w)) ++n;
        return n;
    }
    // Nick and signature contain markup, so any field that renders rich text is noticed. Gender 2
    // is displayed as female, and the alias stays unset for the caller to fill.
    static UserInfo contact(int relation) {
        UserInfo info;
        info.accid = "10003";
        info.nick = "<i>peer</i>";
        info.signature = "<a href=\"x\">link</a>";
        info.email = "peer@school.cn";
        info.relation = relation;
        info.gender = 2;
        return info;
    }
    // Fills the session from the server's answer, which discards whatever a case wrote into
    // UserSelf. A failed QVERIFY leaves only this helper, but QtTest records it and skips the case
    // that init() was preparing.
    void logInAs(const char* account, const char* password) {
        const LoginVerifyResult result = Login(account, password);
        QVERIFY(result.ok);
        UserSelf::Instance()->fillFromLogin(result);
    }
    // Back to the seed's nick for the next case.
    void restoreStudent() {
        // Sends only the nick and the sex, the two values the next row expects in the edit page.
        // The string goes into the request body as it is, so it is already percent-encoded.
        UserDetailModifyResult result;
        CUserDataCenterInterface::GetInstance()->UserBaseDataModify(
            UserSelf::Instance()->token.toStdString(), "&nick=%E5%B0%8F%E6%98%8E&gender=1", &result);
        QVERIFY(result.ok);
    }
    // Port 0 lets the system pick a free port. The server is destroyed on return, so nothing
    // listens at the address any more and a connection to it is refused.
    static QString closedPort() {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        return QString("http://127.0.0.1:%1").arg(closed.serverPort());
    }
    void useAuthCentre(const QString& address) {
        const QString ini = m_work->file("other.ini");
        // QFile::copy does not overwrite, so a copy from an earlier call has to go first. The
        // original service.ini stays untouched for init() to load again.
        QFile::remove(ini);
        QFile::copy(m_work->file("service.ini"), ini);
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue("service/AuthCentreUrl", address);
        // QSettings writes lazily. Without the sync, LoadFrom could still read the old address
        // from the file.
        settings.sync();
        ServiceConfig::Instance().LoadFrom(ini);
    }

    std::unique_ptr<TempWorkDir> m_work;
    DevServicesHost m_services;
    // Borrowed from m_services to set reply faults, and not to be used after its stop().
    UserCentre* m_centre = nullptr;
    QString m_small, m_limit, m_big, m_empty;
};

// Widgets need a full application object with an event loop, which this macro creates.
QTEST_MAIN(TestPersonalDataForm)
#include "test_personaldataform.moc"
