#include "showimage.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include "ui_showimage.h"

namespace {
// The title row above the picture.
constexpr int kTitleHeight = 30;
}  // namespace

ShowImage::ShowImage(QWidget* parent) : BaseDialog(parent), ui(new Ui::ShowImage) {
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setMouseTracking(false);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(ui->pushButton_close, &QPushButton::clicked, this, &ShowImage::slot_pushClose);
}

ShowImage::~ShowImage() {
    delete m_movie;
    delete ui;
}

ShowImage* ShowImage::Instance() {
    static ShowImage* instance = new ShowImage(nullptr);
    return instance;
}

void ShowImage::showImage(QString path) {
    if (QFileInfo(path).suffix() == QLatin1String("gif")) {
        delete m_movie;
        m_movie = new QMovie(path);
        ui->TextEdit_ShowImage->setAlignment(Qt::AlignCenter);
        ui->TextEdit_ShowImage->setMovie(m_movie);
        m_movie->start();
    } else {
        // A previous movie stays until the next GIF replaces it; the label no longer shows it.
        QPixmap picture(path);
        resize(picture.width(), picture.height() + kTitleHeight);
        ui->TextEdit_ShowImage->setAlignment(Qt::AlignCenter);
        ui->TextEdit_ShowImage->setPixmap(picture);
    }

    // A window at its minimum size is centred; a larger one grows right and down from there.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->virtualGeometry();
        move((desktop.width() - minimumWidth()) / 2, (desktop.height() - minimumHeight()) / 2);
    }
    ui->TextEdit_ShowImage->show();
}

void ShowImage::slot_pushClose() { hide(); }

void ShowImage::paintEvent(QPaintEvent*) {
    // A dark veil instead of the dialog shadow.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 100));
}
