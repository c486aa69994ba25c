/*
 * Builds a scrollable grid of icon buttons from a fixed name table and turns a click into a signal
 * carrying the picture's path. A button's id, its grid cell and its place in m_imagePaths all come
 * from the same index, so the three must stay in step. Two scroll bars drive each other through
 * the slots below.
 */
#include "faceform.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QPushButton>
#include <QScrollBar>

#include "facenames.h"
#include "ui_faceform.h"
#include "windowtranslucency.h"

namespace {

constexpr int kColumns = 10;

}  // namespace

FaceForm::FaceForm(QWidget* parent) : QWidget(parent), ui(new Ui::FaceForm) {
    ui->setupUi(this);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                   Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    WindowTranslucency::instance();

    m_buttonGroup = new QButtonGroup(this);
    connect(m_buttonGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &FaceForm::slot_buttonClicked);
    // The two bars set each other without looping, because setValue emits valueChanged only when
    // the value really changes.
    connect(ui->verticalScrollBar, &QScrollBar::valueChanged, this, &FaceForm::slot_setVerScrollValue);
    // The area's own bar stays hidden; the thin bar beside it mirrors its range and position.
    QScrollBar* areaBar = ui->scrollArea->verticalScrollBar();
    connect(areaBar, &QScrollBar::valueChanged, this, &FaceForm::slot_setInfoVerScorollValue);
    connect(areaBar, &QScrollBar::rangeChanged, this, &FaceForm::slot_setInfoVerScorollRange);

    for (std::size_t i = 0; i < kFaceCount; ++i)
        m_imagePaths << ":/Face/[" + QString::fromUtf8(kFaceNames[i]) + "]";

    auto* grid = new QGridLayout(ui->scrollAreaWidgetContents_face);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    for (int index = 0; index < m_imagePaths.size(); ++index) {
        auto* button = new QPushButton(ui->scrollAreaWidgetContents_face);
        button->setFixedSize(34, 34);
        button->setStyleSheet(
            "QPushButton{border:none} QPushButton:hover{border-image:url(:/ClassRoom/Resources/ClassRoom/"
            "expression_hover_and_pressed.png);}");
        button->setIcon(QIcon(m_imagePaths[index]));
        button->setIconSize(QSize(24, 24));
        // Index 23 lands in row 2, column 3.
        grid->addWidget(button, index / kColumns, index % kColumns);
        // The explicit id is the index into m_imagePaths that slot_buttonClicked looks up; an
        // automatic id would be negative and be rejected there.
        m_buttonGroup->addButton(button, index);
    }
    // rangeChanged reports later changes only, so the range the area's bar already has is copied
    // once by hand.
    slot_setInfoVerScorollRange(areaBar->minimum(), areaBar->maximum());
}

FaceForm::~FaceForm() { delete ui; }

void FaceForm::slot_buttonClicked(QAbstractButton* button) {
    const int id = m_buttonGroup->id(button);
    // The group answers -1 for a button it does not hold.
    if (id < 0 || id >= m_imagePaths.size()) return;
    emit signal_imagePath(m_imagePaths[id]);
    close();
}

void FaceForm::slot_setVerScrollValue(int value) { ui->scrollArea->verticalScrollBar()->setValue(value); }

void FaceForm::slot_setInfoVerScorollValue(int value) { ui->verticalScrollBar->setValue(value); }

void FaceForm::slot_setInfoVerScorollRange(int minimum, int maximum) {
    ui->verticalScrollBar->setRange(minimum, maximum);
    // The handle's length shows how much of the grid is in view.
    ui->verticalScrollBar->setPageStep(ui->scrollArea->verticalScrollBar()->pageStep());
}
