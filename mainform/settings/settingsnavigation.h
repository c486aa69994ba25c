#pragma once

// Which section's navigation button a scroll position marks in the settings dialog: 0 general, 1 main
// panel, 2 audio/video. The rules run in order and the last that holds wins; -1 when none holds.
class SettingsNavigation {
public:
    struct Sections {
        int loginBottom;  // y + height of the general section
        int mainTop;
        int mainBottom;
        int soundsTop;
    };
    static int sectionAt(int value, const Sections& sections);
};
