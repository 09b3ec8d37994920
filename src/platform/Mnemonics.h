#pragma once

#include <QtGui/qtguiglobal.h>

// Defined and exported by Qt Gui without a public declaration.
Q_GUI_EXPORT void qt_set_sequence_auto_mnemonic(bool enable);

namespace kivo::platform {

// Labels such as "Verify & sign in" are plain text: without this, Qt would read "& " as a keyboard mnemonic and
// Alt+Space would press the button.
inline void turnOffMnemonics() { qt_set_sequence_auto_mnemonic(false); }

} // namespace kivo::platform
