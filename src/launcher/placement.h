// Where a window opens.
#pragma once

class QWidget;

namespace tokenprompt {

// Moves the window, before it is shown, to the centre of the screen that holds the pointer, where the
// user looks (or of the primary screen, where the pointer's place is unknown). Centred on all screens
// together, it would stand across the seam of two monitors side by side. Integer division: a window
// larger than the screen starts left of and above it.
void centreOnPointerScreen(QWidget* window);

} // namespace tokenprompt
