#include "shareresources.h"

#include <QtGlobal>

// Outside any namespace, as Q_INIT_RESOURCE requires; registering twice is harmless.
static void InitShareImages() { Q_INIT_RESOURCE(shareimages); }

void ShareResources::init() { InitShareImages(); }
