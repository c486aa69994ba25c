#pragma once

#include <string>

namespace kvos {

// Why Qt would not get the X display this process is to draw on, in one line; empty when it opens, or when
// Qt is told to draw elsewhere (QT_QPA_PLATFORM, -platform). Qt itself aborts there with advice to
// reinstall the application, which sends a user without a display the wrong way.
std::string DisplayProblem(int argc, char** argv);

}  // namespace kvos
