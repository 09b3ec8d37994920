#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace kivo::app {

namespace {

Q_LOGGING_CATEGORY(lcTranslations, "kivo.app.translations")

// qtbase holds the standard button texts, qtdeclarative those of Qt Quick's controls and dialogs; "qt" pulls in the
// other modules Qt ships a catalogue for (multimedia on Debian, every module where windeployqt merged them).
constexpr const char *catalogues[] = {"qt", "qtbase", "qtdeclarative"};

// The labels of Qt Quick's own file dialog (its FileDialog.qml), which Qt's Chinese translation leaves out, in the
// catalogue's words. Asked after Qt's files, as it is installed first; anything else it leaves to them.
class DialogGaps : public QTranslator {
public:
    explicit DialogGaps(const l10n::AppL10n &catalogue) : m_catalogue(catalogue) { }

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "FileDialog") != 0)
            return {};
        if (qstrcmp(sourceText, "File name") == 0)
            return m_catalogue.fileDialogFileName();
        if (qstrcmp(sourceText, "Filter") == 0)
            return m_catalogue.fileDialogFilter();
        return {};
    }

private:
    const l10n::AppL10n &m_catalogue;
};

} // namespace

QtTranslations::QtTranslations(l10n::AppL10n &catalogue) : QObject(&catalogue), m_catalogue(catalogue)
{
    follow();
    connect(&m_catalogue, &l10n::AppL10n::changed, this, &QtTranslations::follow);
}

QtTranslations::~QtTranslations() { remove(); }

void QtTranslations::follow()
{
    if (m_catalogue.locale() == l10n::AppLocale::zh)
        install();
    else
        remove();
}

void QtTranslations::install()
{
    if (!m_installed.empty())
        return;
    // The last installed is asked first: Qt's own files before the gaps, should a later Qt translate these itself.
    m_installed.push_back(std::make_unique<DialogGaps>(m_catalogue));
    QCoreApplication::installTranslator(m_installed.back().get());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *name : catalogues) {
        auto translator = std::make_unique<QTranslator>();
        const QString file = QString::fromLatin1(name) + u"_zh_CN"_s;
        if (!translator->load(file, folder)) {
            qCInfo(lcTranslations, "no %s.qm in %s", qUtf8Printable(file), qUtf8Printable(folder));
            continue;
        }
        // Each installation and removal sends the application a LanguageChange.
        QCoreApplication::installTranslator(translator.get());
        m_installed.push_back(std::move(translator));
    }
}

void QtTranslations::remove()
{
    // Removed last installed first; each removal tells the windows once.
    while (!m_installed.empty()) {
        QCoreApplication::removeTranslator(m_installed.back().get());
        m_installed.pop_back();
    }
}

} // namespace kivo::app
