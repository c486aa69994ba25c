#pragma once

#include "basedialog.h"
#include "userinfo.h"

namespace Ui {
class RemarkHint;
}

// The modal alias dialog of a friend row: it hands the typed remark on and changes nothing itself.
class RemarkHint : public BaseDialog {
    Q_OBJECT
public:
    RemarkHint(const UserInfo& info, QWidget* parent = nullptr);
    ~RemarkHint() override;

signals:
    void signal_sendchangeRemark(UserInfo& friendinfo, QString remark);

public slots:
    void slot_changeRemark();

protected:
    // Enter sends; every other key gets the standard dialog handling, so Escape closes without a signal.
    void keyPressEvent(QKeyEvent* event) override;

private:
    Ui::RemarkHint* ui;
    UserInfo m_info;
};
