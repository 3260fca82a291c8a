#pragma once
// Moved one layer down, shared with the window: see export/reading_frames.h.
#include "export/reading_frames.h"
