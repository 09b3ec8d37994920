#pragma once

#include "BootstrapScope.h"
#include "ProvidedSingleton.h"
#include "l10n/AppL10n.h"
#include "state/store/AppSettings.h"

#include <QtQml/qqmlregistration.h>

namespace kivo::ui {

// The catalogue as the QML singleton L10n; its texts re-evaluate when the language switches.
struct L10nScope : ProvidedSingleton<l10n::AppL10n> {
    Q_GADGET
    QML_FOREIGN(kivo::l10n::AppL10n)
    QML_NAMED_ELEMENT(L10n)
    QML_SINGLETON

public:
    // A start that failed provides no catalogue (the scopes are made once the start has succeeded): its screen speaks
    // the language the settings start with. Anywhere else a missing catalogue is the fault it is for every scope.
    static l10n::AppL10n *create(QQmlEngine *engine, QJSEngine *js)
    {
        const BootstrapScope *bootstrap = BootstrapScope::provided();
        if (provided() || !bootstrap || bootstrap->state() != QStringLiteral("failed"))
            return ProvidedSingleton::create(engine, js);
        static l10n::AppL10n startFailed(l10n::AppL10n::localeForLanguageCode(state::AppSettings {}.languageCode));
        QJSEngine::setObjectOwnership(&startFailed, QJSEngine::CppOwnership);
        return &startFailed;
    }
};

} // namespace kivo::ui
