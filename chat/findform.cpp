#include "findform.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "dialogframe.h"
#include "log.h"
#include "recpictoround.h"
#include "usercallback.h"
#include "usermodule.h"

FindForm::FindForm(QWidget* parent) : BaseDialog(parent) {
    setObjectName("FindForm");
    setWindowTitle(QStringLiteral("查找界面"));
    setWindowIcon(QIcon(":/LoginForm/Resources/LoginForm/online.png"));
    setFixedSize(574, 443);
    QWidget* body = DialogFrame::body(
        this,
        "QWidget#widget{border-image:url(:/FindForm/Resources/FindForm/background.png);"
        "background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #125ccf,stop:1 #3d9af5);border-radius:6px;}"
        "QPushButton#pushButton_min,QPushButton#pushButton_close{border:none;border-radius:12px;}"
        "QPushButton#pushButton_min{image:url(:/ClassRoom/Resources/ClassRoom/minimize_default.png);}"
        "QPushButton#pushButton_close{image:url(:/ClassRoom/Resources/ClassRoom/closed_default.png);}"
        "QPushButton#pushButton_min:hover,QPushButton#pushButton_close:hover{background:#d8d8d8;}"
        "QPushButton#pushButton_min:pressed,QPushButton#pushButton_close:pressed{background:#b5b5b5;}"
        "QWidget#widget_3{background:#ffffff;border-radius:4px;"
        "border-image:url(:/FindForm/Resources/FindForm/search_box_default.png);}"
        "QToolButton#toolButton_search{border:none;image:url(:/FindForm/Resources/FindForm/"
        "search_default.png);}"
        "QToolButton#toolButton_search:hover{image:url(:/FindForm/Resources/FindForm/search_hover.png);}"
        "QToolButton#toolButton_search:pressed{image:url(:/FindForm/Resources/FindForm/search_pressed.png);}"
        "QWidget#page_result{border-radius:8px;background:rgba(255, 255, 255, 10%);}"
        "QPushButton#pushButton_addFriend{border:none;image:url(:/FindForm/Resources/FindForm/"
        "add_default.png);}");
    body->setMaximumSize(552, 421);
    auto* column = static_cast<QVBoxLayout*>(body->layout());
    column->setContentsMargins(9, 9, 9, 9);
    column->setSpacing(6);

    auto* strip = new QWidget(body);
    strip->setObjectName("widget_6");
    strip->setFixedHeight(24);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->addStretch();
    auto* minButton = new QPushButton(strip);
    minButton->setObjectName("pushButton_min");
    minButton->setFixedSize(24, 24);
    auto* closeButton = new QPushButton(strip);
    closeButton->setObjectName("pushButton_close");
    closeButton->setFixedSize(24, 24);
    stripRow->addWidget(minButton);
    stripRow->addWidget(closeButton);
    column->addWidget(strip);

    auto* slogan = new QLabel(QStringLiteral("寻找好友 , 共游学海"), body);
    slogan->setObjectName("label");
    slogan->setAlignment(Qt::AlignCenter);
    slogan->setStyleSheet("font-size:17px;font-weight:bold;color:#ffffff;background:transparent;");
    column->addWidget(slogan);

    auto* searchRow = new QWidget(body);
    searchRow->setObjectName("widget_2");
    searchRow->setFixedHeight(28);
    auto* searchRowLayout = new QHBoxLayout(searchRow);
    searchRowLayout->setContentsMargins(0, 0, 0, 0);
    auto* box = new QWidget(searchRow);
    box->setObjectName("widget_3");
    box->setFixedSize(280, 28);
    box->setAttribute(Qt::WA_StyledBackground);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(4, 2, 0, 2);
    m_search = new QLineEdit(box);
    m_search->setObjectName("lineEdit_search");
    m_search->setMinimumSize(230, 24);
    m_search->setStyleSheet(
        "font-size:12px;color:#000000;font-family:\"微软雅黑\";border:none;background:transparent;");
    auto* searchButton = new QToolButton(box);
    searchButton->setObjectName("toolButton_search");
    searchButton->setFixedWidth(28);
    boxRow->addWidget(m_search);
    boxRow->addWidget(searchButton);
    searchRowLayout->addStretch();
    searchRowLayout->addWidget(box);
    searchRowLayout->addStretch();
    column->addWidget(searchRow);

    auto* pagesHolder = new QWidget(body);
    pagesHolder->setObjectName("widget_4");
    auto* pagesRow = new QHBoxLayout(pagesHolder);
    m_pages = new QStackedWidget(pagesHolder);
    m_pages->setObjectName("stackedWidget");
    m_pages->setFixedSize(280, 122);
    auto* result = new QWidget(m_pages);
    result->setObjectName("page_result");
    result->setAttribute(Qt::WA_StyledBackground);
    auto* resultLayout = new QVBoxLayout(result);
    m_info = new QWidget(result);
    m_info->setObjectName("widget_info");
    m_info->setMaximumSize(280, 40);
    auto* infoRow = new QHBoxLayout(m_info);
    infoRow->setContentsMargins(8, 0, 8, 0);
    m_icon = new RecPicToRound(m_info);
    m_icon->setObjectName("label_icon");
    m_icon->setFixedSize(30, 30);
    m_nick = new QLabel(m_info);
    m_nick->setObjectName("label_nick");
    m_nick->setTextFormat(Qt::PlainText);  // a peer's name
    m_nick->setFixedSize(150, 30);
    m_nick->setStyleSheet("font-size:12px;color:#ffffff;background:transparent;");
    auto* add = new QPushButton(m_info);
    add->setObjectName("pushButton_addFriend");
    add->setMinimumSize(30, 30);
    infoRow->addWidget(m_icon);
    infoRow->addWidget(m_nick);
    infoRow->addStretch();
    infoRow->addWidget(add);
    resultLayout->addWidget(m_info);
    resultLayout->addStretch();
    m_pages->addWidget(result);
    auto* error = new QWidget(m_pages);
    error->setObjectName("page_error");
    auto* errorLayout = new QHBoxLayout(error);
    auto* mars = new QLabel(error);
    mars->setObjectName("label_2");
    mars->setFixedSize(50, 50);
    mars->setStyleSheet("border-image:url(:/FindForm/Resources/FindForm/mars.png);");
    auto* sorry = new QLabel(QStringLiteral("抱歉，您找的人可能在火星"), error);
    sorry->setObjectName("label_3");
    sorry->setStyleSheet("font-size:12px;color:#fefefe;background:transparent;");
    errorLayout->addWidget(mars);
    errorLayout->addWidget(sorry);
    m_pages->addWidget(error);
    pagesRow->addStretch();
    pagesRow->addWidget(m_pages);
    pagesRow->addStretch();
    column->addWidget(pagesHolder);
    column->addStretch();

    m_pages->setCurrentIndex(0);
    m_info->hide();
    m_search->setPlaceholderText(QStringLiteral("输入账号、昵称查找"));
    m_search->setFocus();
    connect(searchButton, &QToolButton::clicked, this, &FindForm::slot_search);
    connect(closeButton, &QPushButton::clicked, this, &FindForm::slot_close);
    connect(minButton, &QPushButton::clicked, this, &FindForm::showMinimized);
    connect(add, &QPushButton::clicked, this, &FindForm::slot_showAddFriend);
    connect(nim_zelquor::UserCallback::GetInstance(),
            &nim_zelquor::UserCallback::signal_GetUserNameCardOnceCallBack, this,
            &FindForm::slot_FindFriendCardCallBack, Qt::BlockingQueuedConnection);
}

void FindForm::slot_search() {
    const std::string accid = m_search->text().toStdString();
    // The IM layer refuses an empty account id and never answers it: that is a search that found nobody.
    if (accid.empty() || !UserModule::SearchUserCard(accid)) showNotFound();
}

void FindForm::showNotFound() { m_pages->setCurrentIndex(1); }

void FindForm::slot_FindFriendCardCallBack(const std::list<nim::UserNameCard>& cards) {
    if (cards.empty()) {
        showNotFound();
        return;
    }
    m_pages->setCurrentIndex(0);
    const nim::UserNameCard& card = cards.front();
    m_found.accid = QString::fromStdString(card.GetAccId());
    m_icon->setHeadImagePath(":/MsgVerify/Resources/MsgVerify/touxiang_small.png");
    if (!card.GetIconUrl().empty()) m_icon->setHeadImage(QString::fromStdString(card.GetIconUrl()), false);
    m_found.nick = QString::fromStdString(card.GetName());
    m_nick->setText(m_found.nick);
    m_found.signature = QString::fromStdString(card.GetSignature());
    m_info->show();
}

void FindForm::slot_showAddFriend() { emit signal_AddFriend(m_found); }

void FindForm::slot_close() {
    m_info->hide();
    m_pages->setCurrentIndex(0);
    close();
}

void FindForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        slot_search();
        return;
    }
    QDialog::keyPressEvent(event);
}
