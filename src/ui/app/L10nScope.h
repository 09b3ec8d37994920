#pragma once

#include "ProvidedSingleton.h"
#include "l10n/AppL10n.h"

#include <QtQml/qqmlregistration.h>

namespace kivo::ui {

// The catalogue as the QML singleton L10n; its texts re-evaluate when the language switches.
struct L10nScope : ProvidedSingleton<l10n::AppL10n> {
    Q_GADGET
    QML_FOREIGN(kivo::l10n::AppL10n)
    QML_NAMED_ELEMENT(L10n)
    QML_SINGLETON
};

} // namespace kivo::ui
