/*
 * Runs a sign-in as a state machine: slot_Login starts a timer, and each tick turns the login
 * status into one step, from the user-centre check through the link connection and the login
 * request to the main window. The link slots store a new status, and the next tick acts on it.
 * slot_LoginCancel is the common way back to the login page, for errors, cancelled attempts and
 * ended sessions alike. It resets the status and the awaited check number, by which late answers
 * are recognised and dropped. Closing goes through releaseResources, after which slot_Login
 * refuses to start.
 */
#include "loginform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMovie>
#include <QMutexLocker>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include "autoupdatelauncher.h"
#include "basetipwidget.h"
#include "log.h"
#include "logininfo.h"
#include "loginsequence.h"
#include "mainform.h"
#include "namepasswordinformation.h"
#include "passworddigest.h"
#include "systeminformation.h"
#include "ui_loginform.h"
#include "usercentrecheck.h"
#include "userself.h"
#include "versionfile.h"
#include "webpage.h"

namespace {

const int kLoginPage = 0;
const int kLoggingPage = 1;

bool isEnterKey(int key) { return key == Qt::Key_Enter || key == Qt::Key_Return; }

}  // namespace

// The order counts: the timer must exist and the edit signals be connected before initUI, because
// initUI fills the account box, whose text change looks up the password, and may call slot_Login
// at once.
LoginForm::LoginForm(QWidget* parent) : BaseDialog(parent), ui(new Ui::LoginForm) {
    LogWrite(LOG_DEBUG, "LoginForm Construction Init...");
    // Before the widgets exist: set on a window with children, the flags go through all of them again.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    ui->setupUi(this);
    initPrivateInfo();
    connectUiSignals();
    connectUserSelfSignals();
    initUI();
}

// The main window and the movie go while the widgets still exist. Deleting ui frees just the
// struct of pointers; the widgets are children of this window and go with it.
LoginForm::~LoginForm() {
    LogWrite(LOG_DEBUG, "LoginForm Destruction Init...");
    LogWrite(LOG_DEBUG, "LoginForm Close ... Process wants Quit...");
    SystemInformation::Instance()->Save();
    releaseResources();
    qApp->quit();
    delete ui;
}

int LoginForm::loginStatusCode() {
    QMutexLocker lock(&statusMutex);
    return loginStatus;
}

void LoginForm::initPrivateInfo() {
    LogWrite(LOG_DEBUG, "LoginForm PrivateInfo Init...");
    tickCount = 0;
    setLoginStatus(LoginSequence::kIdle);
    loggingMovie = new QMovie(QStringLiteral(":/LoginForm/Resources/LoginForm/logining.gif"));
    ui->label_login->setMovie(loggingMovie);
    loginTimer = new QTimer(this);
    connect(loginTimer, &QTimer::timeout, this, &LoginForm::slot_TimerOut_Logining);
    // Starting a check yields a number and the answer brings a number back, which lets
    // onUserCentreAnswer tell the awaited answer from that of an abandoned check.
    m_userCentre = new UserCentreCheck(
        [this](int check, const LoginVerifyResult& result) { onUserCentreAnswer(check, result); }, this);
}

void LoginForm::connectUiSignals() {
    connect(ui->pushButton_login, &QPushButton::clicked, this, &LoginForm::slot_Login);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &LoginForm::slot_LoginCancel);
    connect(ui->pushButton_close, &QPushButton::clicked, this, &LoginForm::slot_Close);
    connect(ui->pushButton_min, &QPushButton::clicked, this, &LoginForm::slot_Min);
    connect(ui->comboBox_name, &QComboBox::editTextChanged, this, &LoginForm::slot_currentAccountTextChanged);
    connect(ui->comboBox_name, &QComboBox::editTextChanged, this, &LoginForm::slot_InChanged);
    connect(ui->lineEdit_password, &QLineEdit::textChanged, this, &LoginForm::slot_InChanged);
    connect(ui->checkBox_selfLogin, &QCheckBox::clicked, this, &LoginForm::slot_AutoLoginClicked);
    connect(ui->checkBox_RmbPwd, &QCheckBox::clicked, this, &LoginForm::slot_RemberPassWordClicked);
    connect(ui->pushButton_Register, &QPushButton::clicked, this, &LoginForm::slot_RegisteredAccount);
    connect(ui->pushButton_Findpassword, &QPushButton::clicked, this, &LoginForm::slot_FindPassword);
    connect(ui->comboBox_name, &LoginComboBox::signal_deleteItem, this,
            &LoginForm::slot_SetCurrRemberedAccount);
}

// A blocking connection needs the emitter on another thread; a signal emitted on the GUI thread
// would wait for itself for ever. The slots run on the GUI thread, as the timer ticks do.
void LoginForm::connectUserSelfSignals() {
    // Emitted on the link's io thread, which waits until the slot has run.
    UserSelf* self = UserSelf::Instance();
    connect(self, &UserSelf::signal_SvrConnectSucc, this, &LoginForm::slot_OnConnect,
            Qt::BlockingQueuedConnection);
    connect(self, &UserSelf::signal_LoginSucc, this, &LoginForm::slot_OnLoginSucc,
            Qt::BlockingQueuedConnection);
    connect(self, &UserSelf::signal_LoginNotifyErrorCode, this, &LoginForm::slot_OnLoginNotifyError,
            Qt::BlockingQueuedConnection);
    connect(self, &UserSelf::signal_NetWorkNotifyErrorCode, this, &LoginForm::slot_OnNetWorkNotifyError,
            Qt::BlockingQueuedConnection);
    connect(self, &UserSelf::signal_LoginKicOut, this, &LoginForm::slot_OnKicOut,
            Qt::BlockingQueuedConnection);
}

void LoginForm::initUI() {
    LogWrite(LOG_DEBUG, "LoginForm UI Init...");
    ui->widget_title->setStyleSheet(
        QStringLiteral("QWidget#widget_title{image:url(:/Login/Resources/Login/loginTop.png);}"));
    readVersionFile();
    ui->stackedWidget->setCurrentIndex(kLoginPage);

    ui->comboBox_name->installEventFilter(this);
    ui->lineEdit_password->installEventFilter(this);

    ui->pushButton_cancel->setFocusPolicy(Qt::NoFocus);
    ui->pushButton_close->setFocusPolicy(Qt::NoFocus);
    ui->pushButton_min->setFocusPolicy(Qt::NoFocus);
    ui->pushButton_login->setFocusPolicy(Qt::NoFocus);
    ui->checkBox_RmbPwd->setFocusPolicy(Qt::NoFocus);
    ui->pushButton_Register->setFocusPolicy(Qt::NoFocus);

    ui->lineEdit_password->setEchoMode(QLineEdit::Password);
    setFixedSize(314, 439);
    ui->comboBox_name->setEditable(true);
    // The box's own line edit takes the keys while the box has the focus.
    ui->comboBox_name->lineEdit()->installEventFilter(this);
    ui->comboBox_name->lineEdit()->setPlaceholderText(QStringLiteral("用户名"));
    ui->lineEdit_password->setPlaceholderText(QStringLiteral("密码"));

    slot_SetCurrRemberedAccount();
    ui->widget_LoginErro->hide();
    SystemInformation* settings = SystemInformation::Instance();
    ui->checkBox_RmbPwd->setChecked(settings->RemerberPassword);
    ui->checkBox_selfLogin->setChecked(settings->SelfLogin);
    // Auto-login starts here, before the window shows; its first tick comes once the event loop runs.
    if (ui->checkBox_selfLogin->isChecked()) slot_Login();
}

void LoginForm::readVersionFile() {
    const QString version = VersionFile::read();
    UserSelf::Instance()->clientVersion = version;
    ui->label_version->setText(QStringLiteral("Kelvora ") + version);
}

void LoginForm::setLoginStatus(int status) {
    LogWrite(LOG_DEBUG, "Set LoginStatus code=%d", status);
    QMutexLocker lock(&statusMutex);
    loginStatus = status;
}

bool LoginForm::onLoginPage() const { return ui->stackedWidget->currentIndex() == kLoginPage; }

bool LoginForm::onLoggingPage() const { return ui->stackedWidget->currentIndex() == kLoggingPage; }

void LoginForm::showProgress(const QString& text) {
    if (onLoggingPage()) ui->label_logining->setText(text);
}

// Does no network work itself: it sets kStarted and starts the timer, and the first tick, kTickMs
// later, begins the user-centre check. The early returns leave status, timer and page as they
// were.
void LoginForm::slot_Login() {
    const QString account = ui->comboBox_name->currentText();
    const QString password = ui->lineEdit_password->text();
    if (account.isEmpty() || password.isEmpty()) {
        showLoginError(LoginSequence::kEmptyFields, LoginSequence::kEmptyFields);
        return;
    }
    if (!loginTimer) {
        LogWrite(LOG_ERROR, "login refused: the login window is closing");
        return;
    }
    // Another client of this machine holds the account. The lock itself is taken once the session opens.
    if (!singleLoginGuard.tryLock(account)) {
        showLoginError(LoginSequence::kAlreadyLoggedIn, LoginSequence::kAlreadyLoggedIn);
        return;
    }
    singleLoginGuard.release();

    if (loggingMovie) loggingMovie->start();
    setLoginStatus(LoginSequence::kStarted);
    ui->label_logining->setText(LoginSequence::connectingText(0));
    tickCount = 0;
    loginTimer->start(LoginSequence::kTickMs);
    ui->stackedWidget->setCurrentIndex(kLoggingPage);
}

// The time limit is tested before the status, so it ends an attempt stuck in any state. The count
// goes up at the end, so the first tick sees 0; the paths that return early have already cancelled
// the attempt, and slot_Login sets the count back.
void LoginForm::slot_TimerOut_Logining() {
    if (LoginSequence::timedOut(tickCount)) {
        showLoginError(LoginSequence::kTimeout, LoginSequence::kTimeout);
        slot_LoginCancel();
        return;
    }
    const int status = loginStatusCode();
    switch (LoginSequence::actionFor(status, tickCount)) {
        case LoginSequence::Action::CheckUserCentre:
            // Changed before the check starts, so the next tick does not find kStarted again and
            // start a second check.
            setLoginStatus(LoginSequence::kConnecting);
            showProgress(LoginSequence::connectingText(tickCount));
            userCentreLogin(ui->comboBox_name->currentText(), ui->lineEdit_password->text());
            break;
        case LoginSequence::Action::ShowConnecting:
            showProgress(LoginSequence::connectingText(tickCount));
            break;
        // The answer cannot overtake kRequestSent: its slot is queued to this thread and runs
        // after this tick has returned, so kRequestSent never overwrites kLoggedIn.
        case LoginSequence::Action::SendLogin: {
            showProgress(LoginSequence::connectedText());
            // The session takes the account and the user id from the profile; no password travels here.
            LoginInfo login;
            login.account = ui->comboBox_name->currentText();
            login.loginType = 0;
            // Not written: stay at 1105 and send again at the next tick.
            if (UserSelf::Instance()->SendLoginRequest(login)) setLoginStatus(LoginSequence::kRequestSent);
            break;
        }
        case LoginSequence::Action::ShowLoggingIn:
            showProgress(LoginSequence::loggingInText(tickCount));
            break;
        case LoginSequence::Action::OpenSession: {
            // Stopped first: the status stays kLoggedIn, and a further tick would open a second
            // main window.
            if (loginTimer) loginTimer->stop();
            showProgress(LoginSequence::loggedInText());
            if (openMainForm()) {
                const QString account = ui->comboBox_name->currentText();
                if (!singleLoginGuard.tryLock(account))
                    LogWrite(LOG_WARMING, "account lock not taken; another client may hold it");
                // Hidden for the whole session: its animation would go on decoding on the GUI thread.
                if (loggingMovie) loggingMovie->stop();
                hide();
                // Its native window and backing store (0.5 MB of pixels) go until it is shown again.
                destroy();
            }
            break;
        }
        // With the updater running, the program quits. Otherwise slot_LoginCancel leaves the error
        // line alone, so the user is back on a login page that still shows the reason when the
        // download page opens.
        case LoginSequence::Action::StartUpdater:
            if (AutoUpdateLauncher::startForVersion(UserSelf::Instance()->clientVersion) ==
                AutoUpdateLauncher::Outcome::Started) {
                slot_Close();
            } else {
                showLoginError(LoginSequence::kVersionTooOld, LoginSequence::kVersionTooOld);
                slot_LoginCancel();
                AutoUpdateLauncher::openDownloadPage();
                return;
            }
            break;
        case LoginSequence::Action::ShowError:
            showLoginError(status, status);
            slot_LoginCancel();
            break;
        case LoginSequence::Action::TimedOut:
            break;
    }
    ++tickCount;
}

// Keeps the number of the new check in place of an earlier one; until the answer or a cancel
// clears it, acceptsLinkEvent turns link events away.
void LoginForm::userCentreLogin(const QString& account, const QString& password) {
    m_waitingCheck =
        m_userCentre->start(account.toUtf8().toStdString(), PasswordDigest(password),
                            NamePasswordInformation::instance()->deviceProof(account).toStdString());
}

// Example: a login waits for check 5 and is cancelled, which sets m_waitingCheck to 0; answer 5
// then differs from 0 and is dropped. If a new login already waits for check 6, answer 5 is
// dropped as well, so it cannot fill the profile for the wrong attempt.
void LoginForm::onUserCentreAnswer(int check, const LoginVerifyResult& result) {
    if (check != m_waitingCheck) {
        LogWrite(LOG_DEBUG, "user-centre answer for a cancelled login: ignored");
        return;
    }
    // Cleared before the link is started, because acceptsLinkEvent refuses link events while a
    // check is awaited and no main window exists; the connect signal would be lost.
    m_waitingCheck = 0;
    LoginSequence::UserCentreError error;
    if (LoginSequence::userCentreFailed(result, &error)) {
        showLoginError(error.messageCode, error.shownNumber, error.retryAfter);
        LogWrite(LOG_ERROR, "Conncet UserData Center Eroor, %d", result.code);
        slot_LoginCancel();
        return;
    }
    UserSelf* self = UserSelf::Instance();
    self->fillFromLogin(result);
    m_deviceProof = QString::fromStdString(result.device);
    // The fields stay as they were: the login page is not shown while the check runs.
    const QString account = ui->comboBox_name->currentText();
    NamePasswordInformation::instance()->writeSqliteData(
        account, ui->checkBox_RmbPwd->isChecked() ? ui->lineEdit_password->text() : QString());
    NamePasswordInformation::instance()->writeDeviceProof(account, m_deviceProof);
    // With the link already up there is no connection to wait for, so the status is set here and
    // the next tick sends the login request.
    if (self->GetConnectState() == LoginSequence::kConnected) {
        LogWrite(LOG_DEBUG, "NetWork was Connected.");
        setLoginStatus(LoginSequence::kConnected);
    } else {
        // The outcome comes as a link signal; no address at all ends by the time limit.
        self->StartConnectSvr();
    }
}

// While a check is awaited and no main window is open, a link event cannot belong to this attempt,
// which starts the link after the answer. Otherwise LoginSequence decides from the status and from
// whether a session is open.
bool LoginForm::acceptsLinkEvent(LoginSequence::LinkEvent event) {
    if (m_waitingCheck && !mainForm) return false;
    return LoginSequence::accepts(loginStatusCode(), mainForm != nullptr, event);
}

// messageCode and shownNumber differ for a lost sign-in, where kSignInLost goes with the service's
// own code. Note that errorLine takes the two in the opposite order.
void LoginForm::showLoginError(int messageCode, int shownNumber, int retryAfter) {
    const QString line = LoginSequence::errorLine(shownNumber, messageCode, retryAfter);
    // Logged as shown: a run without a screen (scripts/run) tells from it why the sign-in ended.
    LogWrite(LOG_ERROR, "login window shows: %s", line.toUtf8().constData());
    ui->widget_LoginErro->show();
    ui->label_loginErro->setText(line);
}

// The main window has no parent, so this class owns it: slot_LoginCancel or releaseResources
// deletes it.
bool LoginForm::openMainForm() {
    mainForm = new MainForm(nullptr, UserSelf::Instance()->clientVersion);
    connect(mainForm, &MainForm::signal_switchAccount, this, &LoginForm::slot_switchAccount);
    connect(mainForm, &MainForm::signal_Eixt, this, &LoginForm::slot_Quit);
    connect(mainForm, &MainForm::signal_signInLost, this, &LoginForm::slot_signInLost);
    const QRect screen = QApplication::primaryScreen()->geometry();
    const QSize size = mainForm->minimumSize();
    // Reckoned with the minimum size: 200 pixels from the right edge and centred vertically. On a
    // 1920 x 1080 screen, 300 x 700 gives x = 1920 - 300 - 200 = 1420 and y = (1080 - 700) / 2 =
    // 190.
    mainForm->move(screen.width() - size.width() - 200, (screen.height() - size.height()) / 2);
    mainForm->show();
    mainForm->activateWindow();
    return true;
}

// During a sign-in the stored status makes the next tick send the login request. In a session the
// timer is stopped, so no tick acts on it and the main window is told instead.
void LoginForm::slot_OnConnect() {
    if (!acceptsLinkEvent(LoginSequence::LinkEvent::Connected)) {
        LogWrite(LOG_DEBUG, "link connected for a cancelled login: ignored");
        return;
    }
    setLoginStatus(LoginSequence::kConnected);
    if (mainForm) mainForm->ShowNetworkRestored();
}

void LoginForm::slot_OnLoginSucc() {
    if (!acceptsLinkEvent(LoginSequence::LinkEvent::LoginSucceeded)) {
        LogWrite(LOG_DEBUG, "login answer for a cancelled login: ignored");
        return;
    }
    setLoginStatus(LoginSequence::kLoggedIn);
}

// The server's code itself becomes the status, and the next tick maps it to a step such as an
// error line or the updater.
void LoginForm::slot_OnLoginNotifyError(ZQResCode res) {
    if (!acceptsLinkEvent(LoginSequence::LinkEvent::LoginRefused)) {
        LogWrite(LOG_DEBUG, "login answer %d for a cancelled login: ignored", res);
        return;
    }
    setLoginStatus(res);
}

void LoginForm::slot_OnNetWorkNotifyError(ZQResCode res) {
    if (!acceptsLinkEvent(LoginSequence::LinkEvent::LinkFailed)) {
        LogWrite(LOG_DEBUG, "link failure %d of a cancelled login: ignored", res);
        return;
    }
    setLoginStatus(res);
    if (mainForm) mainForm->ShowNetworkWarning();
}

// exec() keeps this slot, and with it the emitting io thread, waiting until the box closes. The
// cancel button carries the text for signing in again and so leads to slot_Relogin, while OK leads
// back to the login page.
void LoginForm::slot_OnKicOut(QString resStr) {
    Q_UNUSED(resStr);  // the server's text is not shown
    if (!acceptsLinkEvent(LoginSequence::LinkEvent::KickedOut)) {
        LogWrite(LOG_DEBUG, "kick-out of a cancelled login: ignored");
        return;
    }
    auto* box = new BaseTipWidget(nullptr);
    if (mainForm) mainForm->slot_classHallClose();
    box->setCancelButtonText(QStringLiteral("重新登录"));
    box->setMessageText(QStringLiteral("您的账号在异地登录,如果非本人操作请注意账号安全。"));
    connect(box, &BaseTipWidget::signal_cancelClicked, this, &LoginForm::slot_Relogin);
    connect(box, &BaseTipWidget::signal_okClicked, this, &LoginForm::slot_LoginCancel);
    box->exec();
    delete box;
}

// Ends an attempt or a session. The error line is left alone, so a caller may set an error before
// or after this call, and one that wants it gone hides it itself.
void LoginForm::slot_LoginCancel() {
    setLoginStatus(LoginSequence::kIdle);
    m_waitingCheck = 0;  // a check still running is left to end unread
    ui->stackedWidget->setCurrentIndex(kLoginPage);
    if (loggingMovie) loggingMovie->stop();
    if (loginTimer && loginTimer->isActive()) loginTimer->stop();
    // The main window's destructor tears down the session's windows. Reached from one of its own signals
    // it is still running, so it goes once that has returned.
    if (MainForm* form = mainForm) {
        // Cleared before the window is deleted, so that code reached during its teardown finds no
        // session.
        mainForm = nullptr;
        form->hide();
        // sender() still names the main window when slot_switchAccount or slot_signInLost calls
        // this method directly, because they are running as slots of its signals.
        if (sender() == form)
            form->deleteLater();
        else
            delete form;
    }
    if (isHidden()) show();
    singleLoginGuard.release();
    // Stops the link, so a logout request has to go out before this method is called, as in
    // slot_switchAccount.
    UserSelf::Instance()->StopConnectSvr();
}

// The old session is closed first: in the reverse order slot_LoginCancel would stop the timer that
// slot_Login had just started.
void LoginForm::slot_Relogin() {
    ui->widget_LoginErro->hide();
    slot_LoginCancel();
    slot_Login();
}

void LoginForm::slot_switchAccount() {
    LogWrite(LOG_DEBUG, "Switch account Begin...");
    ui->widget_LoginErro->hide();
    LoginInfo logout;
    logout.account = ui->comboBox_name->currentText();
    logout.loginType = 1;
    UserSelf::Instance()->SendLoginRequest(logout);
    slot_LoginCancel();
}

// The first report clears mainForm through slot_LoginCancel, so a repeated one does nothing.
void LoginForm::slot_signInLost(int code) {
    if (!mainForm) return;
    LogWrite(LOG_WARMING, "the services no longer know this sign-in (%d): back to the login window", code);
    slot_LoginCancel();
    showLoginError(LoginSequence::kSignInLost, code);
}

// Unlike slot_Close, this also sends a logout. The account box can still be read after
// releaseResources, as ui lives until the destructor.
void LoginForm::slot_Quit() {
    LogWrite(LOG_DEBUG, "Get Exit Signal ... Process wants Quit...");
    SystemInformation::Instance()->Save();
    releaseResources();
    LoginInfo logout;
    logout.account = ui->comboBox_name->currentText();
    logout.loginType = 1;
    UserSelf::Instance()->SendLoginRequest(logout);
    qApp->quit();
}

void LoginForm::slot_Close() {
    LogWrite(LOG_DEBUG, "LoginForm Close ... Process wants Quit...");
    SystemInformation::Instance()->Save();
    releaseResources();
    qApp->quit();
}

void LoginForm::closeEvent(QCloseEvent* event) {
    LogWrite(LOG_DEBUG, "LoginForm Close ... Process wants Quit...");
    SystemInformation::Instance()->Save();
    releaseResources();
    qApp->quit();
    event->accept();
}

void LoginForm::releaseResources() {
    // Runs on close and again in the destructor: everything it deletes is cleared.
    delete loggingMovie;
    loggingMovie = nullptr;
    if (loginTimer) {
        loginTimer->stop();
        // Deleted later because slot_Close can run inside the timer's own timeout, once the
        // updater has started. The null pointer afterwards is what makes slot_Login refuse.
        loginTimer->deleteLater();
        loginTimer = nullptr;
    }
    // As on logout: a main window still running its own exit goes once that has returned.
    if (MainForm* form = mainForm) {
        mainForm = nullptr;
        form->hide();
        if (sender() == form)
            form->deleteLater();
        else
            delete form;
    }
}

void LoginForm::slot_Min() { showMinimized(); }

// Runs at every change of the name, typed or chosen, so a password typed before the name is
// replaced by what the store returns for it.
void LoginForm::slot_currentAccountTextChanged(const QString& account) {
    ui->lineEdit_password->setText(NamePasswordInformation::instance()->getPassWd(account));
}

void LoginForm::slot_InChanged() {
    if (!ui->widget_LoginErro->isHidden()) ui->widget_LoginErro->hide();
}

// Together with slot_RemberPassWordClicked this keeps the rule that self-login implies a
// remembered password: ticking this box ticks the other, and clearing the other clears this one.
// setChecked emits no clicked signal, so neither slot triggers the other, and each writes both
// settings where needed.
void LoginForm::slot_AutoLoginClicked(bool checked) {
    SystemInformation* settings = SystemInformation::Instance();
    // Logging in by itself needs the password.
    if (checked) {
        ui->checkBox_RmbPwd->setChecked(true);
        settings->RemerberPassword = true;
    }
    settings->SelfLogin = checked;
}

void LoginForm::slot_RemberPassWordClicked(bool checked) {
    SystemInformation* settings = SystemInformation::Instance();
    if (!checked) {
        ui->checkBox_selfLogin->setChecked(false);
        settings->SelfLogin = false;
    }
    settings->RemerberPassword = checked;
}

// Reloads the store and rebuilds the list, at start and after a row is deleted. The items carry no
// text, so selectItem has to put the first account into the box, and it needs the items to be
// there already. The text change then looks up that account's password.
void LoginForm::slot_SetCurrRemberedAccount() {
    NamePasswordInformation* store = NamePasswordInformation::instance();
    store->readSqliteDate();
    ui->comboBox_name->setEditText(store->currentAccount);
    ui->lineEdit_password->setText(store->currentPassword);
    ui->comboBox_name->clear();
    for (const QString& account : store->accountList) ui->comboBox_name->addAccountItem(account);
    if (!store->accountList.isEmpty()) ui->comboBox_name->selectItem(0);
}

void LoginForm::slot_RegisteredAccount() { openUserWebPage("/mall/front/onLogin"); }

void LoginForm::slot_FindPassword() { openUserWebPage("/mall/front/forgetBasic"); }

void LoginForm::openUserWebPage(const char* path) { WebPage::open("UserWebSite", path); }

// Enter signs in on the login page and cancels on the progress page; with an empty field it does
// nothing.
void LoginForm::keyPressEvent(QKeyEvent* event) {
    if (isEnterKey(event->key())) {
        if (!ui->comboBox_name->currentText().isEmpty() && !ui->lineEdit_password->text().isEmpty()) {
            if (onLoggingPage())
                slot_LoginCancel();
            else if (onLoginPage())
                slot_Login();
        }
        return;
    }
    // Escape stays ignored: hidden without a tray icon, the window would leave a process out of reach.
    BaseDialog::keyPressEvent(event);
}

// Returning true ends the key's journey. Otherwise Enter in a field could start the login and then
// reach keyPressEvent, which would find the progress page and cancel it. Unlike there, Enter with
// an empty field does call slot_Login, which shows the error.
bool LoginForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool inName = watched == ui->comboBox_name || watched == ui->comboBox_name->lineEdit();
        const bool inPassword = watched == ui->lineEdit_password;
        if ((inName || inPassword) && isEnterKey(key)) {
            slot_Login();
            return true;
        }
        if (inName && key == Qt::Key_Down) {
            ui->lineEdit_password->setFocus();
            return true;
        }
        if (inPassword && key == Qt::Key_Up) {
            ui->comboBox_name->setFocus();
            return true;
        }
    }
    return BaseDialog::eventFilter(watched, event);
}
