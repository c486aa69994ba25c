#pragma once

// The IM request modules that start-up and shutdown drive, in one include for main.
#include "chatroommodule.h"
#include "clientmodule.h"
#include "friendmodule.h"
#include "sessionmodule.h"
#include "sysmsgmodule.h"
#include "talkmodule.h"
#include "teammodule.h"
#include "usermodule.h"

// Every IM module in start-up order (client first), their results unchecked. Run by main and again by
// each new main window.
void InitIMModules();
// Every IM module in shutdown order (client last).
void CleanupIMModules();
