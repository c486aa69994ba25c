#pragma once

#include <QMutex>
#include <QString>

#include "accountlock.h"
#include "basedialog.h"
#include "loginsequence.h"
#include "zqrescode.h"

class MainForm;
class QMovie;
class QTimer;
class UserCentreCheck;
struct LoginVerifyResult;

namespace Ui {
class LoginForm;
}

// The login window: takes the account and password, checks them with the user centre, connects to the
// business server and logs in there, driven by one status code that the link's events write and a 300 ms
// timer reads. It owns the session and is the only place that quits the application. The user centre may
// hold a check for seconds, so the check runs off the GUI thread and the window answers meanwhile.
class LoginForm : public BaseDialog {
    Q_OBJECT
public:
    explicit LoginForm(QWidget* parent = nullptr);
    ~LoginForm() override;

    // The current login status (ZQResCode), read under its lock.
    int loginStatusCode();
    // A session is open: the main window shows and the account is held on this machine.
    bool isInSession() const { return mainForm != nullptr; }

public slots:
    void slot_Login();
    void slot_LoginCancel();
    void slot_TimerOut_Logining();
    void slot_OnConnect();
    void slot_OnLoginSucc();
    void slot_OnLoginNotifyError(ZQResCode res);
    void slot_OnNetWorkNotifyError(ZQResCode res);
    void slot_OnKicOut(QString resStr);
    void slot_Relogin();
    void slot_switchAccount();
    // The services no longer know the session's sign-in: back to the login window, the account kept.
    void slot_signInLost(int code);
    void slot_Quit();
    void slot_Close();
    void slot_Min();
    void slot_currentAccountTextChanged(const QString& account);
    void slot_InChanged();
    void slot_AutoLoginClicked(bool checked);
    void slot_RemberPassWordClicked(bool checked);
    void slot_SetCurrRemberedAccount();
    void slot_RegisteredAccount();
    void slot_FindPassword();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initPrivateInfo();
    void connectUiSignals();
    void connectUserSelfSignals();
    void initUI();
    void readVersionFile();
    // Starts the check of the account and password with the user centre; its answer comes to
    // onUserCentreAnswer while the window goes on answering.
    void userCentreLogin(const QString& account, const QString& password);
    void onUserCentreAnswer(int check, const LoginVerifyResult& result);
    // Whether an event of the business link may steer the login; none may while the user centre is being
    // asked, before this attempt has a link of its own.
    bool acceptsLinkEvent(LoginSequence::LinkEvent event);
    void showLoginError(int messageCode, int shownNumber, int retryAfter = 0);
    bool openMainForm();
    void releaseResources();

    void setLoginStatus(int status);
    void showProgress(const QString& text);
    bool onLoginPage() const;
    bool onLoggingPage() const;
    void openUserWebPage(const char* path);

    Ui::LoginForm* ui;
    kvos::AccountLock singleLoginGuard;
    QMovie* loggingMovie = nullptr;
    QTimer* loginTimer = nullptr;
    int loginStatus = 1000;
    QMutex statusMutex;
    int tickCount = 0;
    // The main window of the open session, null without one.
    MainForm* mainForm = nullptr;
    // The device proof the last passed user-centre check gave, kept with the account once it is stored.
    QString m_deviceProof;
    UserCentreCheck* m_userCentre = nullptr;
    // The number of the user-centre check this attempt waits for; 0: none.
    int m_waitingCheck = 0;
};
