#pragma once

// If both the updater and its downloaded replacement are in the working directory, the replacement
// takes the updater's name. Results are not checked: start-up goes on in any case.
void ReplaceUpdater();
