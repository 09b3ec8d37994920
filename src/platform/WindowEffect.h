#pragma once

class QWindow;

namespace kivo::platform {

// The window's backdrop: with reduced effects a solid colour, otherwise a translucent one the system blurs where
// it can (acrylic on Windows 11). Elsewhere the window's own half-transparent colour is the nearest there is,
// and this does nothing.
void applyWindowEffect(QWindow *window, bool reduceEffects);

} // namespace kivo::platform
