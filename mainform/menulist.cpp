/*
 * Builds the pop-up from a style sheet and an icon table, then turns each button click into a
 * local action or a signal. Settings and about open windows from here, and the password button
 * opens a web page. Exit and account switch only emit signals, so the receiver decides what
 * happens. The settings dialog's own signal is relayed through signal_maintop, which spares the
 * main window from knowing that dialog.
 */
#include "menulist.h"

#include <QEvent>
#include <QIcon>
#include <QPushButton>

#include "log.h"
#include "myabout.h"
#include "systemsetting.h"
#include "ui_menulist.h"
#include "webpage.h"

namespace {
// The about button has no icon, so its wider padding stands in for the 12 pixels of padding plus
// the 16-pixel icon of the others and keeps the texts roughly in line.
const char kMenuStyle[] =
    "QWidget#widget{border-image:url(:/PersonForm/Resources/PersonForm/more_panel.png);}"
    "QPushButton{border:none;background-color:transparent;color:#000000;font-family:\"微软雅黑\";"
    "font-size:12px;text-align:left;padding-left:12px;}"
    "QPushButton#pushButton_about{padding-left:32px;}"
    "QPushButton:hover{background-color:#3887f0;color:#ffffff;}";

struct MenuIcon {
    const char* button;
    const char* normal;
    const char* hover;
};
// The first column must match the object names in the form, because the constructor finds each
// button by that string and uses it at once.
const MenuIcon kIcons[] = {{"pushButton_sysyemSetting", "system_settings_default", "system_settings_hover"},
                           {"pushButton_switchAccount", "switch_default", "switch_hover"},
                           {"pushButton_changePassword", "password_default", "password_hover"},
                           {"pushButton_exit", "exit_default", "exit_hover"}};
// Swaps a button's icon for its white form while the pointer is over the button.
class HoverIcon : public QObject {
public:
    // The button is the parent, so the filter lives exactly as long as the button it serves.
    HoverIcon(QPushButton* button, const char* normal, const char* hover)
        : QObject(button), m_normal(path(normal)), m_hover(path(hover)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
            static_cast<QPushButton*>(watched)->setIcon(
                QIcon(event->type() == QEvent::Enter ? m_hover : m_normal));
        // The event is passed on, since the button needs Enter and Leave itself for its hover
        // style.
        return false;
    }

private:
    static QString path(const char* name) {
        return QStringLiteral(":/PersonForm/Resources/PersonForm/%1.png").arg(QLatin1String(name));
    }
    QString m_normal;
    QString m_hover;
};
}  // namespace

MenuList::MenuList(QWidget* parent) : QWidget(parent), ui(new Ui::MenuList) {
    ui->setupUi(this);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                   Qt::NoDropShadowWindowHint);
    // Lets whatever lies behind the menu show through where the panel image is transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(false);
    setStyleSheet(QString::fromUtf8(kMenuStyle));
    for (const MenuIcon& icon : kIcons) {
        auto* button = findChild<QPushButton*>(icon.button);
        button->setIconSize(QSize(16, 16));
        button->setIcon(QIcon(QStringLiteral(":/PersonForm/Resources/PersonForm/%1.png").arg(icon.normal)));
        button->installEventFilter(new HoverIcon(button, icon.normal, icon.hover));
    }

    connect(ui->pushButton_sysyemSetting, &QPushButton::clicked, this, &MenuList::slot_systemSetting);
    connect(ui->pushButton_changePassword, &QPushButton::clicked, this, &MenuList::slot_changePassword);
    connect(ui->pushButton_exit, &QPushButton::clicked, this, &MenuList::slot_exit);
    connect(ui->pushButton_about, &QPushButton::clicked, this, &MenuList::slot_about);
    // Signal to signal: there is nothing to do here before the main window hears of it.
    connect(ui->pushButton_switchAccount, &QPushButton::clicked, this, &MenuList::signal_switchAccount);
}

SystemSetting* MenuList::settingsDialog() const { return settingsWindow.data(); }

MenuList::~MenuList() {
    delete settingsWindow;
    delete ui;
}

void MenuList::slot_systemSetting() {
    // The QPointer turns null by itself if the dialog is destroyed elsewhere, so this test never
    // reads a dead pointer. A dialog still open is left as it is, with its unsaved state.
    if (settingsWindow && !settingsWindow->isHidden()) return;
    delete settingsWindow;  // closed before: a fresh one shows the current settings
    settingsWindow = new SystemSetting;
    // Must be repeated for each new dialog, as the connection died with the previous one.
    connect(settingsWindow, &SystemSetting::signal_mainTop, this, &MenuList::signal_maintop);
    settingsWindow->show();
}

void MenuList::slot_changePassword() { WebPage::open("UserWebSite", "/mall/front/onLogin"); }

void MenuList::slot_exit() {
    LogWrite(LOG_DEBUG, "MainMenu Clicked Exit... so, notify MainForm to Check Out System...");
    emit signal_Exit();
}

void MenuList::slot_about() {
    auto* about = new MyAbout;
    about->show();
}
