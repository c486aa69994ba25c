// The main window's menu and the user's own profile window.
#include "mainform.h"

#include "log.h"
#include "menulist.h"
#include "personaldataform.h"

namespace {
// The menu opens beside the menu button, out to the left of the window.
constexpr int kMenuLeftOut = 33;
// The vertical gap is measured from the window's bottom edge up to the menu's bottom edge, not to
// its top.
constexpr int kMenuAboveBottom = 50;
constexpr int kProfileOverlap = 18;
}  // namespace

void MainForm::makeMenu() {
    menu = new MenuList;
    connect(menu, &MenuList::signal_Exit, this, &MainForm::slot_Exit);
    connect(menu, &MenuList::signal_switchAccount, this, &MainForm::slot_switchAccountWarinning);
    connect(menu, &MenuList::signal_maintop, this, &MainForm::slot_setMainTop);
}

void MainForm::slot_ShowMenuList() {
    if (!menu) makeMenu();
    // Worked out at each opening, as the window may have moved: at (500, 100), 600 high, with a
    // menu 200 high, the menu goes to (467, 450).
    menu->setGeometry(x() - kMenuLeftOut, y() + height() - menu->height() - kMenuAboveBottom, menu->width(),
                      menu->height());
    menu->show();
}

void MainForm::slot_ShowPersonalDataForm() {
    LogWrite(LOG_DEBUG, "Show PersonalData Form... ");
    if (!personalData) {
        personalData = new PersonalDataForm(nullptr);
        connect(personalData, &PersonalDataForm::signal_ChangeNickAndSignature, this,
                &MainForm::slot_ChangeNickAndSignature);
        connect(personalData, &PersonalDataForm::signal_ChangeHeadImage, this,
                &MainForm::slot_ChangeHeadImage);
    }
    // A visible profile is only brought forward; showSelfInfo() would switch it back to the
    // display page in the middle of an edit.
    if (personalData->isVisible()) {
        personalData->activateWindow();
        return;
    }
    // At x 400 a profile 330 wide moves to 88 and covers 18 pixels of this window. Without that
    // room it stays put.
    if (x() > personalData->width()) personalData->move(x() - personalData->width() + kProfileOverlap, y());
    personalData->showSelfInfo();
}
