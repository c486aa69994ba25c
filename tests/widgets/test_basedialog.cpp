#include <QSignalSpy>
#include <QTest>

#include <QPushButton>

#include "basedialog.h"
#include "basewidget.h"
#include "cuincframelesshelper.h"

class TestBaseDialog : public QObject {
    Q_OBJECT

private slots:
    // Runs first: nothing frameless exists yet in this process.
    void firstWindowSetsBorderWidth() {
        QCOMPARE(CUINcFramelessHelper::BorderWidth(), 5);
        BaseWidget widget;
        QCOMPARE(CUINcFramelessHelper::BorderWidth(), 9);
    }

    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<bool>("toButton");
        // A key the button ignores travels up to the dialog, as with a focused child.
        QTest::newRow("escape from a child is swallowed") << int(Qt::Key_Escape) << false << 0 << true;
        QTest::newRow("escape is swallowed") << int(Qt::Key_Escape) << false << 0 << false;
        QTest::newRow("return goes on to the default button") << int(Qt::Key_Return) << false << 1 << false;
    }
    void keys() {
        QFETCH(int, key);
        QFETCH(bool, closes);
        QFETCH(int, clicks);
        QFETCH(bool, toButton);
        BaseDialog dialog;
        auto* button = new QPushButton("ok", &dialog);
        button->setDefault(true);
        dialog.resize(300, 200);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        QSignalSpy clicked(button, &QPushButton::clicked);

        QTest::keyClick(toButton ? static_cast<QWidget*>(button) : &dialog, Qt::Key(key));
        QCOMPARE(dialog.isVisible(), !closes);
        QCOMPARE(rejected.count(), closes ? 1 : 0);
        QCOMPARE(clicked.count(), clicks);
    }

    // Corners drawn 1:1, edges stretched along their length only, centre stretched both ways.
    void shadowNineSlice() {
        const QImage shadow = QImage(":/OverallControl/Resources/OverallControl/shadow1.png")
                                  .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(shadow.size(), QSize(57, 57));

        BaseDialog dialog;
        dialog.setAttribute(Qt::WA_TranslucentBackground);
        dialog.resize(300, 200);
        const QImage shot = dialog.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(shot.size(), QSize(300, 200));

        auto same = [&](QPoint at, QPoint from) {
            if (shot.pixel(at) == shadow.pixel(from)) return true;
            qWarning() << "pixel" << at << "differs from image pixel" << from;
            return false;
        };
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                QVERIFY(same({x, y}, {x, y}));
                QVERIFY(same({280 + x, y}, {37 + x, y}));
                QVERIFY(same({x, 180 + y}, {x, 37 + y}));
                QVERIFY(same({280 + x, 180 + y}, {37 + x, 37 + y}));
            }
        }
        // The image's edges are uniform along their length, so a stretched edge shows the same column
        // (or row) everywhere between the corners.
        for (int d = 0; d < 20; ++d) {
            QVERIFY(same({d, 100}, {d, 28}));
            QVERIFY(same({280 + d, 60}, {37 + d, 28}));
            QVERIFY(same({150, d}, {28, d}));
            QVERIFY(same({40, 180 + d}, {28, 37 + d}));
        }
        QVERIFY(same({150, 100}, {28, 28}));
        QVERIFY(qAlpha(shot.pixel(0, 0)) < qAlpha(shot.pixel(150, 100)));
    }

    // The widget base's frame image is not in the bundle: only its children show.
    void widgetBasePaintsNothingOfItsOwn() {
        BaseWidget widget;
        widget.resize(120, 80);
        const QImage shot = widget.grab().toImage();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) QCOMPARE(qAlpha(shot.pixel(x, y)), 0);
    }

    // Both bases put their windows back as they go, the widget base through its helper's destructor.
    void destroyWhileShown() {
        auto* dialog = new BaseDialog;
        auto* widget = new BaseWidget;
        dialog->resize(200, 100);
        widget->resize(200, 100);
        dialog->show();
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(QTest::qWaitForWindowExposed(widget));
        QPointer<QWidget> d(dialog), w(widget);
        delete dialog;
        delete widget;
        QVERIFY(!d && !w);
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(TestBaseDialog)
#include "test_basedialog.moc"
