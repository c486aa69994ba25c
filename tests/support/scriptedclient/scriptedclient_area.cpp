#include "scriptedclient_area.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <cstdio>

#include "classhallform.h"
#include "selectarea.h"

namespace {

void Say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

template <typename T>
T* Shown() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(widget)) return found;
    return nullptr;
}

// The area picker lives in the full-screen window of its veil.
selectArea* Picker() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = widget->findChild<selectArea*>(QString(), Qt::FindDirectChildrenOnly)) return found;
    return nullptr;
}

// Sent as they are: QTest would take the point 0,0 for the widget's centre.
void Mouse(QWidget* mask, QEvent::Type type, const QPoint& at, Qt::MouseButton button,
           Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, mask->mapToGlobal(at), button, buttons, {});
    QCoreApplication::sendEvent(mask, &event);
}

// Draws `rect` on the open picker from corner to corner and presses its start button.
bool Pick(const QRect& rect) {
    // The picker opens once a share still running has stopped.
    selectArea* picker = nullptr;
    if (!QTest::qWaitFor([&] { return (picker = Picker()) && picker->mask(); }, 10000)) return false;
    QLabel* mask = picker->mask();
    const QPoint from = rect.topLeft();
    const QPoint to = rect.topLeft() + QPoint(rect.width(), rect.height());
    Mouse(mask, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Mouse(mask, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    Mouse(mask, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Mouse(mask, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    auto* start = picker->findChild<QPushButton*>("pushButton_start");
    if (!start || !start->isEnabled()) return false;
    QTest::mouseClick(start, Qt::LeftButton);
    return true;
}

}  // namespace

bool ScriptedAreaShare(const QString& line) {
    const QStringList words = line.split(' ', Qt::SkipEmptyParts);
    if (words.value(0) != "area") return false;
    ClassHallForm* room = Shown<ClassHallForm>();
    auto* button = room ? room->findChild<QToolButton*>("toolButton_areaShare") : nullptr;
    if (!button) {
        Say("area failed: no classroom");
        return true;
    }
    if (words.size() == 1) {
        button->click();
        Say("area pressed");
        return true;
    }
    QVector<int> numbers;
    bool ok = words.size() == 5;
    for (int i = 1; ok && i < 5; ++i) numbers << words[i].toInt(&ok);
    if (!ok) {
        Say("area failed: area X Y W H");
        return true;
    }
    const QRect rect(numbers[0], numbers[1], numbers[2], numbers[3]);
    // A camera share running asks first; the client's tip answerer says OK.
    button->click();
    Say(Pick(rect) ? QByteArray("area shared") : QByteArray("area failed: no picker or a bad rectangle"));
    return true;
}
