/*
 * Runs the settings dialog outside its device section. The constructor fills the controls from the
 * SystemInformation singleton and only then connects them; slot_close copies them back, updates
 * the autostart entry and saves. In between, two scroll bars mirror each other, and each new
 * position marks the navigation button of the section in view. The device section takes part
 * through initDeviceSection and connectDeviceSection, called in that order.
 */
#include "systemsetting.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QScrollBar>
#include <QTimer>

#include "audiofunction.h"
#include "autostart.h"
#include "mediadevice.h"
#include "settingsnavigation.h"
#include "systeminformation.h"
#include "ui_systemsetting.h"
#include "videofunction.h"

namespace {
// Every text of the dialog is 12 px Microsoft YaHei; the two panels carry the colours.
const char* const kStyle =
    "*{font-family:\"微软雅黑\";font-size:12px;}"
    "#widget_left{background:#dcdcdc;border-top-left-radius:6px;border-bottom-left-radius:6px;}"
    "#widget_right{background:#fdfdfd;border-top-right-radius:6px;border-bottom-right-radius:6px;}"
    "#scrollArea,#scrollAreaWidgetContents{background:#fdfdfd;}"
    "#label{font-weight:bold;}"
    // Without a drawn box of its own, the style still paints a dot of its indicator.
    "#widget_left "
    "QRadioButton::indicator{width:0px;height:0px;border:none;background:transparent;image:none;}"
    "#widget_left QRadioButton{border:none;}"
    "#widget_left QRadioButton:checked{background:#fdfdfd;color:#1a6fe3;}"
    "#line,#line_2{color:#dcdcdc;background:#dcdcdc;border:none;}"
    "#label_rule,#label_main,#label_videoaudio{font-weight:bold;}"
    "#pushButton_min,#pushButton_close{border:none;background:transparent;}"
    "#pushButton_min:hover,#pushButton_close:hover{background:#e8e8e8;}"
    "QScrollBar:vertical{background:transparent;width:6px;}"
    "QScrollBar::handle:vertical{background:#c8c8c8;border-radius:3px;min-height:30px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"
    "QStackedWidget QPushButton{border:1px solid #1a6fe3;border-radius:3px;color:#1a6fe3;background:#fff;}"
    "QStackedWidget QPushButton:hover{background:#1a6fe3;color:#fff;}"
    "QStackedWidget QToolButton{border:none;color:#333;}";
}  // namespace

SystemSetting::SystemSetting(QWidget* parent) : BaseDialog(parent), ui(new Ui::SystemSetting) {
    ui->setupUi(this);
    // Requested ahead of initDeviceSection, which builds its lists from MediaDevice's names.
    MediaDevice::instance()->getMediaDeviceList();

    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(kStyle);
    ui->pushButton_min->setText(QStringLiteral("—"));
    ui->pushButton_close->setText(QStringLiteral("✕"));
    // Only a default: setProgramPath can replace it until slot_close uses it.
    m_programPath = QCoreApplication::applicationFilePath();
    m_micButtons = new QButtonGroup(this);
    m_speakerButtons = new QButtonGroup(this);
    m_videoButtons = new QButtonGroup(this);
    m_micTimer = new QTimer(this);
    m_speakerTimer = new QTimer(this);
    m_videoTimer = new QTimer(this);
    ui->radioButton_login->setChecked(true);
    initDeviceSection();

    SystemInformation* settings = SystemInformation::Instance();
    ui->checkBox_selfStart->setChecked(settings->SelfStart);
    ui->checkBox_selfLogin->setChecked(settings->SelfLogin);
    // Without a remembered password automatic login cannot be switched on, but one that is already
    // on stays enabled so that it can be switched off.
    ui->checkBox_selfLogin->setEnabled(settings->RemerberPassword || settings->SelfLogin);
    ui->checkBox_openNotify->setChecked(settings->NotifySwitch);
    ui->checkBox_openWaterMark->setChecked(settings->WaterMarkSwitch);
    ui->checkBox_pop->setChecked(settings->OnPop);
    (settings->IsExit ? ui->radioButton_exit : ui->radioButton_NoExit)->setChecked(true);

    // Last, so filling the controls above ran none of the slots.
    connect(ui->radioButton_login, &QRadioButton::clicked, this, &SystemSetting::slot_WidgetLoginShow);
    connect(ui->radioButton_mainSetting, &QRadioButton::clicked, this, &SystemSetting::slot_WidgetMainShow);
    connect(ui->radioButton_sounds, &QRadioButton::clicked, this, &SystemSetting::slot_widgetSoundShow);
    connect(ui->pushButton_close, &QPushButton::clicked, this, &SystemSetting::slot_close);
    connect(ui->pushButton_min, &QPushButton::clicked, this, &QWidget::showMinimized);
    // The scroll area's own bar and the form's separate one drive each other. The exchange ends by
    // itself, because a bar given the value it already has emits no valueChanged.
    QScrollBar* own = ui->scrollArea->verticalScrollBar();
    connect(own, &QScrollBar::valueChanged, this, &SystemSetting::slot_setValue);
    connect(own, &QScrollBar::rangeChanged, this, &SystemSetting::slot_setRang);
    connect(ui->verticalScrollBar, &QScrollBar::valueChanged, this, &SystemSetting::slot_setVerValue);
    connect(ui->checkBox_openNotify, &QCheckBox::clicked, this, &SystemSetting::slot_setNotifySwitch);
    connect(ui->checkBox_openWaterMark, &QCheckBox::clicked, this, &SystemSetting::slot_setWaterMarkSwitch);
    connectDeviceSection();
    // Copies the range once by hand, since a rangeChanged emitted before the connection above was
    // missed.
    ui->verticalScrollBar->setRange(own->minimum(), own->maximum());
}

SystemSetting::~SystemSetting() {
    // The base's teardown still resizes the scroll area, whose signals must not reach a deleted form.
    ui->scrollArea->verticalScrollBar()->disconnect(this);
    // This frees only the struct of pointers; the widgets belong to the dialog and go with the
    // base class.
    delete ui;
}

void SystemSetting::slot_WidgetLoginShow() {
    // The bar limits the value to its range, so a negative target for a section near the top ends
    // at the minimum.
    ui->scrollArea->verticalScrollBar()->setValue(ui->widget_login->y() - 38);
}

void SystemSetting::slot_WidgetMainShow() {
    // Stopping 38 px above the section stays inside the 48 px lead sectionAt allows. With the
    // section at y 300, the value 262 is above 252 and meets that lower bound.
    ui->scrollArea->verticalScrollBar()->setValue(ui->widget_mainFormSetting->y() - 38);
}

void SystemSetting::slot_widgetSoundShow() {
    ui->scrollArea->verticalScrollBar()->setValue(ui->widget_sounds->y());
}

void SystemSetting::slot_setValue(int value) {
    // Measured anew on each scroll, so the marks follow the layout if sections move or grow.
    const SettingsNavigation::Sections sections{
        ui->widget_login->y() + ui->widget_login->height(), ui->widget_mainFormSetting->y(),
        ui->widget_mainFormSetting->y() + ui->widget_mainFormSetting->height(), ui->widget_sounds->y()};
    switch (SettingsNavigation::sectionAt(value, sections)) {
        case 0:
            // setChecked does not emit clicked, so marking a button here does not start another
            // jump to its section.
            ui->radioButton_login->setChecked(true);
            break;
        case 1:
            ui->radioButton_mainSetting->setChecked(true);
            break;
        case 2:
            ui->radioButton_sounds->setChecked(true);
            break;
        // Between sections the last marked button stays marked.
        default:
            break;
    }
    ui->verticalScrollBar->setValue(value);
}

void SystemSetting::slot_setRang(int min, int max) { ui->verticalScrollBar->setRange(min, max); }

void SystemSetting::slot_setVerValue(int value) { ui->scrollArea->verticalScrollBar()->setValue(value); }

void SystemSetting::slot_setNotifySwitch() {
    // Stored at once because slot_close does not copy this switch.
    SystemInformation::Instance()->NotifySwitch = ui->checkBox_openNotify->isChecked();
    SystemInformation::Instance()->Save();
}

void SystemSetting::slot_setWaterMarkSwitch() {
    SystemInformation::Instance()->WaterMarkSwitch = ui->checkBox_openWaterMark->isChecked();
    SystemInformation::Instance()->Save();
}

void SystemSetting::slot_close() {
    // Hidden first, so the window is gone before devices are stopped and settings written.
    hide();
    AudioFunction::instance()->stopMicTest();
    AudioFunction::instance()->stopSpeakerTest();
    VideoFunction::instance()->stopPreview();

    SystemInformation* settings = SystemInformation::Instance();
    const QString name = QCoreApplication::applicationName();
    // The entry is written or removed on each close, even if the box did not change, so a program
    // that has moved gets its new path and directory.
    if (ui->checkBox_selfStart->isChecked()) {
        // Started from where it runs now: the client finds its service.ini and settings there.
        kvos::Autostart::write(name, m_programPath, QDir::currentPath());
        settings->SelfStart = true;
    } else {
        kvos::Autostart::remove(name);
        settings->SelfStart = false;
    }
    settings->SelfLogin = ui->checkBox_selfLogin->isChecked();
    settings->OnPop = ui->checkBox_pop->isChecked();
    // Derived from the opposite button: the setting is true unless the no-exit choice is checked.
    settings->IsExit = !ui->radioButton_NoExit->isChecked();

    // A list showing its no-device entry stores nothing.
    settings->MicDevice = chosenName(ui->comboBox_mic);
    // An empty name makes fillSoundList choose the default device the next time the dialog is
    // built.
    settings->SpeakerDevice = chosenName(ui->comboBox_speaker);
    settings->CameraDevice = chosenName(ui->comboBox_video);
    settings->Save();
    // Emitted after the save, so a receiver that reads the settings finds the new values.
    emit signal_mainTop(ui->checkBox_pop->isChecked());
    // Hiding alone sends no close event; this call delivers it.
    close();
}
