#pragma once
// Moved one layer down, shared with the window: see export/utf8_text.h.
#include "export/utf8_text.h"
