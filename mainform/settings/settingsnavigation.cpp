/*
 * Tests a scroll value against three section ranges, a later match replacing an earlier one.
 */
#include "settingsnavigation.h"

int SettingsNavigation::sectionAt(int value, const Sections& s) {
    int section = -1;
    if (value < s.loginBottom) section = 0;
    if (value > s.mainTop - 48 && value < s.mainBottom) section = 1;
    if (value > s.soundsTop) section = 2;
    return section;
}
