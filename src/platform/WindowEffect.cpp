#include "WindowEffect.h"

#include <QWindow>

#ifdef Q_OS_WIN
#include <dwmapi.h>
#include <windows.h>
#endif

namespace kivo::platform {

void applyWindowEffect([[maybe_unused]] QWindow *window, [[maybe_unused]] bool reduceEffects)
{
#ifdef Q_OS_WIN
    if (!window)
        return;
    const auto hwnd = reinterpret_cast<HWND>(window->winId());
    // DWMWA_SYSTEMBACKDROP_TYPE (38): 1 = none (the window's solid colour), 3 = acrylic. Older builds ignore it.
    const DWORD attribute = 38;
    const int backdrop = reduceEffects ? 1 : 3;
    DwmSetWindowAttribute(hwnd, attribute, &backdrop, sizeof backdrop);
#endif
}

} // namespace kivo::platform
