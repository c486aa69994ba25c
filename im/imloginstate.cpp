/*
 * Defines the shared login record, whose const pointer cannot be redirected.
 */
#include "imloginstate.h"

IMLoginState* const g_pIMLoginState = new IMLoginState;
