#include "personneloperatform.h"

#include <QButtonGroup>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QString buttonStyle(const char* name, const char* corners, int leftPadding) {
    return QString(
               "QToolButton#%1{border:none;background:transparent;font-family:\"微软雅黑\";font-size:12px;"
               "color:#404345;padding-right:7px;padding-left:%2px;%3}"
               "QToolButton#%1:hover{background:#1a6fe3;color:white;}")
        .arg(QLatin1String(name))
        .arg(leftPadding)
        .arg(QLatin1String(corners));
}
}  // namespace

PersonnelOperatForm::PersonnelOperatForm(QWidget* parent)
    : QWidget(parent), m_inner(new QWidget(this)), m_group(new QButtonGroup(this)) {
    setObjectName("PersonnelOperatForm");
    setWindowTitle("PersonnelOperatForm");
    setFixedSize(92, 100);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                   Qt::NoDropShadowWindowHint);
    setStyleSheet("border-radius:0px;");

    m_inner->setObjectName("widget");
    m_inner->setAttribute(Qt::WA_StyledBackground);
    m_inner->setStyleSheet(
        QString::fromUtf8("QWidget\n{\nborder-radius:4px;\nborder:none;\nfont-family:\"微软雅黑\";"
                          "\ncolor:#404345;\nfont-size:12px;\nbackground:#fdfdfd;\n}"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_inner);
    auto* layout = new QVBoxLayout(m_inner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    struct Spec {
        QToolButton** button;
        const char* name;
        const char* text;
        const char* corners;
        int padding;
    };
    const Spec specs[] = {
        {&m_mute, "toolButton_Banned", "禁言", "border-top-left-radius:4px;border-top-right-radius:4px;",
         -28},
        {&m_kick, "toolButton_outofClass", "踢出教室", "border-radius:0px;", -5},
        {&m_addFriend, "toolButton_addfriend", "添加好友", "border-radius:4px;", -5},
        {&m_privateChat, "toolButton_privateChat", "私聊",
         "border-bottom-left-radius:4px;border-bottom-right-radius:4px;", -28},
    };
    int id = 0;
    for (const Spec& spec : specs) {
        auto* button = new QToolButton(m_inner);
        button->setObjectName(spec.name);
        button->setText(QString::fromUtf8(spec.text));
        button->setFixedSize(92, 25);
        button->setStyleSheet(buttonStyle(spec.name, spec.corners, spec.padding));
        layout->addWidget(button);
        m_group->addButton(button, id++);
        *spec.button = button;
    }
    connect(m_group, &QButtonGroup::idClicked, this, &PersonnelOperatForm::signal_buttonClicked);
}

void PersonnelOperatForm::hideMuteButton() { m_mute->hide(); }
void PersonnelOperatForm::hideKickButton() { m_kick->hide(); }
void PersonnelOperatForm::hidePrivateChatButton() { m_privateChat->hide(); }
void PersonnelOperatForm::setMuteButtonText(const QString& text) { m_mute->setText(text); }

void PersonnelOperatForm::reduceToAddFriend() {
    hideMuteButton();
    hideKickButton();
    hidePrivateChatButton();
    setMinimumHeight(25);
    setMaximumHeight(25);
    m_inner->setMinimumHeight(25);
    m_inner->setMaximumHeight(25);
}
