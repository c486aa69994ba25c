#pragma once

#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <string>

#include "basedialog.h"
#include "chatcontent.h"
#include "imagedownloadtask.h"
#include "nim_msglog_def.h"
#include "nim_talk_def.h"
#include "senttexts.h"
#include "userinfo.h"

class FaceForm;
class MyTextEdit;
class PersonalDataForm;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QScrollBar;
class QTextDocument;
class QWidget;
class RecPicToRound;
class ShutScreenPixmap;

namespace Ui {
class ChatForm;
}

// The one-to-one chat window with one contact, friend or stranger. The main window keeps one per
// contact and deletes it when it reports its close.
class ChatForm : public BaseDialog {
    Q_OBJECT
public:
    ChatForm(const UserInfo& friendInfo, QWidget* parent = nullptr);
    ~ChatForm() override;

    const UserInfo& contact() const { return friendInfo; }
    bool isHistoryOpen() const { return historyOpen; }

    // Conversation view and history pane.
    void appendTextMessage(QString senderName, QString time, ChatContent content);
    void appendHistoryTextMessage(QString senderName, QString time, ChatContent content);
    void appendImageMessage(QString senderName, QString time, QString path);
    void appendHistoryImageMessage(QString senderName, QString time, QString path);
    // A picture message: shown from its file when it is here, else shown once downloaded.
    void showImageMessage(const nim::IMMessage& msg, QString senderName, bool toHistory);
    void requestImage(QString url, ImageDownloadTask task);
    void requestHistoryImage(QString url, ImageDownloadTask task);
    void showHistoryPane(bool show);

    // The send walk: pictures first, one message each, then the text. False, with nothing sent, when the
    // text is over the IM service's limit.
    bool sendInputContent();
    void sendImageMessage(QString path);
    void sendTextMessage(QString text);

signals:
    void signal_changeItemRemark(UserInfo& friendinfo, QString changenick);
    void signal_close(QString accid);

public slots:
    void slot_send();
    void slot_face();
    void slot_cut();
    void slot_imagePath(QString path);
    void slot_close();
    void slot_showPersonDate();
    void slot_changeRemark(QString changeNick);
    void slot_setValue(int val);
    void slot_setRang(int min, int max);
    void slot_setVerValue(int val);
    void slot_showMaximized(bool status);
    void slot_appendImagePath(QString imagePath);
    void slot_history();
    void slot_closeHistory();
    void slot_GetMsgLogByP2PCallBack(const std::string& id, const nim::QueryMsglogResult& result,
                                     bool isOnline);
    void replyFinished(QNetworkReply* reply);
    void replyOnlineFinished(QNetworkReply* reply);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildForm();
    void appendMessage(MyTextEdit* view, bool history, const QString& senderName, const QString& time,
                       const QString& bodyHtml, const QString& picturePath);
    void insertPicture(MyTextEdit* view, const QString& path);
    // Puts the picture at the end of `doc`, fitted into 200 x 200 and named "file:///" + path (the name,
    // not the shown size, says what is sent or opened); false when the file is no picture.
    static bool appendPicture(QTextDocument* doc, const QString& path);
    void dropIMCalls();
    void scrollToEnd(MyTextEdit* view);
    static QString nowText();

    UserInfo friendInfo;
    SentTexts sentTexts;
    FaceForm* faceForm = nullptr;
    ShutScreenPixmap* screenshotTool = nullptr;
    QPointer<PersonalDataForm> personalData;
    QNetworkAccessManager* imageManager = nullptr;
    QNetworkAccessManager* historyImageManager = nullptr;
    // Per view: a picture both views asked for is shown in both.
    QMap<QString, ImageDownloadTask> pendingDownloads;
    QMap<QString, ImageDownloadTask> pendingHistoryDownloads;
    bool historyOpen = false;
    bool maximized = false;
    bool closing = false;
    // Set while a history answer is shown: the views scroll once at its end, not at each message.
    bool fillingHistory = false;

    Ui::ChatForm* ui = nullptr;
};
