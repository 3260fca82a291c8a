#pragma once
// Moved one layer down, shared with the window: see export/record_fields.h.
#include "export/record_fields.h"
