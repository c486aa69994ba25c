#pragma once

#include <QWidget>

class QMovie;

namespace Ui {
class JoiningWidget;
}

// The classroom's busy overlay: a half-transparent dark layer over the window with a small animation in
// its middle, shown while a business-server request waits for its answer. Being on top of the content,
// it also keeps clicks away from the controls under it.
class JoiningWidget : public QWidget {
    Q_OBJECT
public:
    explicit JoiningWidget(QWidget* parent = nullptr);
    ~JoiningWidget() override;

    QMovie* movie() const { return m_movie; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Ui::JoiningWidget* ui;
    QMovie* m_movie;
};
