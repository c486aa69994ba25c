/*
 * Turns a sound level into two displays: a count of meter squares and a slider style sheet. Both
 * slider styles pass through one template and differ only in the fill for the part left of the
 * handle.
 */
#include "leveldisplay.h"

#include <algorithm>

int LevelDisplay::squares(int level, int reference) {
    if (reference == 0) return 0;
    // The cast comes first because integer division would give 0 for each level below the
    // reference. Level 40 of 80 gives 12.5, so 12; the result is not capped, and 120 of 80 gives
    // 37.
    return int(double(level) / reference * 25);
}

QString LevelDisplay::sliderStyle(int level, int volume) {
    QString fill = "background:transparent;";
    if (volume != 0) {
        // A level reaches about 1.28 x the volume; gradient stops beyond 1 are invalid.
        const double a = std::clamp(double(level) / volume, 0.0, 1.0);
        // Two stops 0.01 apart make a sharp colour edge: level 50 at volume 100 changes colour
        // between 0.5 and 0.51.
        const double b = std::min(a + 0.01, 1.0);
        fill = QString(
                   "background:qlineargradient(spread:pad,x1:0,y1:0,x2:1,y2:0,stop:0 #00b6f8,stop:%1 "
                   "#00b6f8,stop:%2 #3d8bf3,stop:1 #3d8bf3);")
                   .arg(a)
                   .arg(b);
    }
    return styleWithFill(fill);
}

QString LevelDisplay::restingStyle() { return styleWithFill("background:#3d8bf3;"); }

// `fill` must end with a semicolon, since the height property follows it directly.
QString LevelDisplay::styleWithFill(const QString& fill) {
    return QString(
               "QSlider{border:none;}"
               "QSlider::groove:horizontal{background:transparent;height:4px;border-radius:2px;}"
               "QSlider::sub-page:horizontal{%1height:4px;border-radius:2px;}"
               "QSlider::add-page:horizontal{border-image:url(:/ClassRoom/Resources/ClassRoom/"
               "volume_strip.png);"
               "height:4px;border-radius:2px;}"
               "QSlider::handle:horizontal{border-image:url(:/ClassRoom/Resources/ClassRoom/"
               "radio_button_Y_default.png);width:16px;height:16px;margin-top:-6px;margin-bottom:-6px;}"
               "QSlider::handle:horizontal:hover{border-image:url(:/ClassRoom/Resources/ClassRoom/"
               "radio_button_Y_default.png);}"
               "QSlider::handle:horizontal:disabled{border-image:url(:/ClassRoom/Resources/ClassRoom/"
               "radio_button_Y_hover.png);}"
               "QSlider::sub-page:horizontal:disabled{background:#3d8bf3;}")
        .arg(fill);
}
