/*
 * Lets the user pick a picture, checks it, previews it and uploads it. slot_openFile() reads the
 * file and keeps its path, preview and upload text only after the checks, so slot_SaveHeadImage()
 * sends the bytes that were checked without reading the file again. A good reply updates UserSelf
 * first, then goes out as a signal with the new URL, and then the dialog closes. Nested loops and
 * signal receivers may delete the dialog meanwhile, so both slots watch it through a QPointer.
 */
#include "editpersonalicon.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>

#include "basetipwidget.h"
#include "cuserdatacenterinterface.h"
#include "log.h"
#include "profilerules.h"
#include "ui_editpersonalicon.h"
#include "userself.h"

namespace {
const char kPanelStyle[] =
    "QWidget#widget{border-image:url(:/PersonForm/Resources/PersonForm/changeportrait_background.png);}"
    "QPushButton#pushButton_close{border:none;image:url(:/LoginForm/Resources/LoginForm/close.png);}"
    "QPushButton#pushButton_close:hover{background:rgba(0,0,0,40);border-radius:2px;}"
    "QPushButton#pushButton_add,QPushButton#pushButton_save{border:1px solid #3887f0;border-radius:3px;"
    "background:#ffffff;color:#3887f0;font-family:\"微软雅黑\";font-size:12px;}"
    "QPushButton#pushButton_add:hover,QPushButton#pushButton_save:hover{background:#3887f0;color:#ffffff;}";
}  // namespace

EditPersonalIcon::EditPersonalIcon(QString iconUrl) : QDialog(nullptr), ui(new Ui::EditPersonalIcon) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(220, 195);
    setStyleSheet(QString::fromUtf8(kPanelStyle));
    ui->label_icon->setStyleSheet(
        QStringLiteral("border-image:url(:/PersonForm/Resources/PersonForm/head_portrait.png);"));
    ui->label_icon->setHeadImage(iconUrl);
    connect(ui->pushButton_close, &QPushButton::clicked, this, &EditPersonalIcon::Closed);
    connect(ui->pushButton_add, &QPushButton::clicked, this, &EditPersonalIcon::slot_openFile);
    connect(ui->pushButton_save, &QPushButton::clicked, this, &EditPersonalIcon::slot_SaveHeadImage);
    m_chosenPath.clear();
    m_acceptedPath.clear();
}

EditPersonalIcon::~EditPersonalIcon() { delete ui; }

void EditPersonalIcon::Closed() { close(); }

void EditPersonalIcon::done(int result) {
    // Every way out (close button, Escape, a successful upload) ends here, and the owner may release the
    // dialog only once it is closed.
    QDialog::done(result);
    // Sent last, but this method is still running, so a receiver must defer the deletion rather
    // than delete at once.
    emit signal_DeleteEditIcon();
}

void EditPersonalIcon::slot_openFile() {
    // Both boxes are made here, not by the static helpers: those keep them on the stack as children of
    // this dialog, which a kick-out may delete while they run.
    QPointer<EditPersonalIcon> self(this);
    QPointer<QFileDialog> files(new QFileDialog(this, QStringLiteral("打开文件"), QDir::currentPath(),
                                                QStringLiteral("Document files (*.png *.jpg)")));
    files->setFileMode(QFileDialog::ExistingFile);
    files->setAcceptMode(QFileDialog::AcceptOpen);
    const bool chosen = files->exec() == QDialog::Accepted;
    // Members and the file box must not be touched past this point if the dialog died during
    // exec(); the box was its child and went with it.
    if (!self) return;  // gone with this dialog
    const QString path = chosen ? files->selectedFiles().value(0) : QString();
    delete files;
    // Stored before the checks so that saving can tell whether the last choice was too large. A
    // cancelled choice stores an empty path and leaves the accepted picture alone.
    m_chosenPath = path;
    if (path.isEmpty()) {
        QPointer<QMessageBox> box(new QMessageBox(QMessageBox::Information, QStringLiteral("未选择图片"),
                                                  QStringLiteral("未选择图片"), QMessageBox::Ok, this));
        // The dialog may die in this loop too. The box pointer is then null, deleting it does
        // nothing, and no member is used afterwards.
        box->exec();
        delete box;
        return;
    }
    // Tested before reading, so a huge file is never loaded.
    if (QFileInfo(path).size() > ProfileRules::kMaxAvatarBytes) {
        BaseTipWidget::showNotice(QStringLiteral("头像图片大小不能超过1M,请重新选择！"));
        return;
    }
    // An empty photo would wipe the avatar at the user centre.
    QFile file(path);
    QByteArray picture;
    // One byte beyond the limit is enough to notice a file that grew after the size test, without
    // reading all of it.
    if (file.open(QIODevice::ReadOnly)) picture = file.read(ProfileRules::kMaxAvatarBytes + 1);
    // A file that could not be opened also arrives here as empty.
    if (picture.isEmpty() || picture.size() > ProfileRules::kMaxAvatarBytes) {
        LogWrite(LOG_ERROR, "avatar picture refused: unreadable or empty");
        BaseTipWidget::showNotice(QStringLiteral("头像图片无法读取,请重新选择！"));
        return;
    }
    // Reached only by a picture that passed every check; a refusal leaves the earlier accepted one
    // and its upload text in place.
    m_acceptedPath = path;
    ui->label_icon->setHeadImagePath(path);
    m_uploadText = ProfileRules::uploadText(picture);
}

void EditPersonalIcon::slot_SaveHeadImage() {
    // With nothing accepted there is nothing to send, so saving simply closes.
    if (m_acceptedPath.isEmpty()) {
        close();
        return;
    }
    // Only a refused last choice stops here; a cancelled one measures as nothing.
    if (QFileInfo(m_chosenPath).size() > ProfileRules::kMaxAvatarBytes) return;

    const std::string fields = "&base64Photo=" + m_uploadText.toStdString();
    UserDetailModifyResult result;
    UserSelf* self = UserSelf::Instance();
    CUserDataCenterInterface::GetInstance()->UserBaseDataModify(self->token.toStdString(), fields, &result);
    if (!result.ok) {
        LogWrite(LOG_DEBUG, "Change SelfIcon Fail errcode:%d ", result.code);
        BaseTipWidget::showNotice(QStringLiteral("用户数据中心修改头像失败，请稍后再试！"));
        return;
    }
    LogWrite(LOG_DEBUG, "Change SelfIcon Succeed ");
    // A reply marked ok but without an account counts as a failure: the stored icon stays
    // unchanged and the dialog stays open for another try.
    if (result.account.empty()) {
        BaseTipWidget::showNotice(QStringLiteral("用户数据中心修改头像返回数据失败！"));
        return;
    }
    QString url = QString::fromStdString(result.icon);
    // Set before the signal, so receivers that read UserSelf already find the new icon.
    self->setIcon(url);
    QPointer<EditPersonalIcon> guard(this);
    emit signal_ChangeHeadImage(url);
    // A receiver of the signal may have deleted the dialog.
    if (guard) close();
}

void EditPersonalIcon::mousePressEvent(QMouseEvent* event) {
    // The offset from the frame's corner stays fixed during a drag by hand. Pressing at (510, 320)
    // on a dialog at (400, 300) gives (110, 20), so a pointer at (530, 325) puts the dialog at
    // (420, 305).
    m_dragStart = event->globalPos() - frameGeometry().topLeft();
    // Each new press gives the window system another chance to do the move.
    m_dragByHand = false;
    QDialog::mousePressEvent(event);
}

void EditPersonalIcon::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::NoButton) return QDialog::mouseMoveEvent(event);
    // The window system moves the dialog where it can; without a window manager it moves by hand.
    if (!m_dragByHand && windowHandle() && windowHandle()->startSystemMove()) {
        event->ignore();
        return;
    }
    // Once the system has declined, the rest of this drag stays manual instead of asking again at
    // every move.
    m_dragByHand = true;
    move(event->globalPos() - m_dragStart);
    event->ignore();
}
