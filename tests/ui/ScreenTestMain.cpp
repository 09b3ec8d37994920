// Qt Quick Test runner for the screens: each test file gets a fresh engine over a fresh fixture (stores on
// temporary folders, a link without network), reachable from QML as the singleton Fixture of Kivo.Testing.

#include "platform/Mnemonics.h"
#include "support/UiFixture.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(Kivo_KitPlugin)
Q_IMPORT_QML_PLUGIN(Kivo_AppPlugin)

namespace {

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        kivo::platform::turnOffMnemonics();
        qmlRegisterSingletonType<kivo::test::UiFixture>(
            "Kivo.Testing", 1, 0, "Fixture", [this](QQmlEngine *, QJSEngine *) {
                QJSEngine::setObjectOwnership(m_fixtures.back().get(), QJSEngine::CppOwnership);
                return m_fixtures.back().get();
            });
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Earlier fixtures stay alive: their engine may still be tearing down.
        m_fixtures.push_back(std::make_unique<kivo::test::UiFixture>());
        m_fixtures.back()->provideScopes();
    }

private:
    std::vector<std::unique_ptr<kivo::test::UiFixture>> m_fixtures;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(kivo_screens, Setup)

#include "ScreenTestMain.moc"
