#pragma once

#include <QLabel>
#include <QPixmap>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// A user's or a class's picture with slightly rounded corners. Pictures named by URL come from the
// cache "./icon/<name>.png", or are downloaded into it first.
class RecPicToRound : public QLabel {
    Q_OBJECT

public:
    explicit RecPicToRound(QWidget* parent = nullptr);
    ~RecPicToRound() override;

    // fullSize keeps the downloaded picture unscaled, cached apart under name + "_Inittal".
    void setHeadImage(QString url, bool fullSize = false);
    void setHeadImagePath(QString path);
    void setHeadPixmap(QPixmap shown, QPixmap kept, bool flag);

    // Cache name of a picture URL: a hash of the whole URL plus its picture suffix, so only the same
    // URL shares a file and no URL can choose the file another user's picture is stored in.
    static QString urlFileBaseName(QString url);

signals:
    void signal_clicked();

public slots:
    void replyFinished(QNetworkReply* reply);
    void slot_showSysSettingForm();
    void slot_showChangePerData();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    static QString cachePath(const QString& name);
    void showPicture(const QString& path);

    bool m_fullSize;
    QNetworkAccessManager* m_manager;
    bool m_pixmapFlag;
    QPixmap m_keptPixmap;
    QString m_pictureName;
    int m_pending;
};
