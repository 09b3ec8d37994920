/*
 * Upper-cases section titles unless a CJK character occurs anywhere: "Files" becomes "FILES", but
 * a mixed title keeps its Latin letters unchanged.
 */
#include "KitText.h"

namespace kivo::ui {

bool hasCjk(const QString &text)
{
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

QString sectionLabelText(const QString &text) { return hasCjk(text) ? text : text.toUpper(); }

} // namespace kivo::ui
