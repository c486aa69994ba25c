#pragma once

#include <QString>

// How the settings dialog shows a test level: squares of the meter and the slider's filled part.
class LevelDisplay {
public:
    // trunc(level / reference x 25); a reference of 0 lights none.
    static int squares(int level, int reference);
    // The slider's style with the filled part a gradient whose stops follow level / volume (clamped to
    // 0 ... 1); a volume of 0 leaves the filled part empty.
    static QString sliderStyle(int level, int volume);
    // The slider's style before any level arrives: the filled part plain, so the value shows.
    static QString restingStyle();

private:
    static QString styleWithFill(const QString& fill);
};
