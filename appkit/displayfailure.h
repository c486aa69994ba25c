#pragma once

// Qt aborts when its display plugin cannot open the display, with advice to reinstall the application,
// which sends a user without a display the wrong way. While a DisplayFailureGuard lives (around the
// application object's construction), that abort says why in one line instead (kvos::DisplayProblem) and
// ends the program with exit code 2. The check's own connection to the display is made only then, not on
// every start. Qt's other messages meanwhile are held and given out as the guard ends.
class DisplayFailureGuard {
public:
    DisplayFailureGuard(int argc, char** argv);
    ~DisplayFailureGuard();
    DisplayFailureGuard(const DisplayFailureGuard&) = delete;
    DisplayFailureGuard& operator=(const DisplayFailureGuard&) = delete;
};
