#pragma once
// The port selection window (template 112) as a modeless dialog owned by the
// main window. The rules (which boxes are enabled and checked, what OK does)
// are the settings logic's; this file only binds them to the window.

#include "settings/port_settings.h"

// The one view of the program; the window is made on first use and again
// after the main window (its owner) was destroyed.
PortSelectionView& win32PortSelectionView();
