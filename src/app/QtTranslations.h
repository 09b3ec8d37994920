#pragma once

#include "l10n/AppL10n.h"

#include <QObject>
#include <QTranslator>

#include <memory>
#include <vector>

namespace kivo::app {

// Qt's own translations of its standard controls and dialogs (the buttons and labels of a file dialog, say), in the
// language of the catalogue it follows: installed on the application while the catalogue speaks Chinese, removed
// when it switches to English. Translations Qt does not ship on this system are left out; the controls then keep
// their English labels. The few texts of Qt's dialogs that Qt's Chinese translation leaves out come from the
// catalogue.
class QtTranslations : public QObject {
    Q_OBJECT

public:
    explicit QtTranslations(l10n::AppL10n &catalogue);
    ~QtTranslations() override;

    // How many translators are installed now: Qt's files that were found, and the catalogue's own.
    int installedCount() const { return int(m_installed.size()); }

private:
    void follow();
    void install();
    void remove();

    l10n::AppL10n &m_catalogue;
    std::vector<std::unique_ptr<QTranslator>> m_installed;
};

} // namespace kivo::app
