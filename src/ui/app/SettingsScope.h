#pragma once

#include "ProvidedSingleton.h"
#include "state/store/AppSettingsStore.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kivo::ui {

// The settings as the screens read them, and the few flags the screens write.
class SettingsScope : public QObject, public ProvidedSingleton<SettingsScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(Settings)
    QML_SINGLETON

    Q_PROPERTY(QString languageCode READ languageCode NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(QString avatarPath READ avatarPath NOTIFY changed)
    Q_PROPERTY(bool syncGuideSeen READ syncGuideSeen NOTIFY changed)
    Q_PROPERTY(bool reviewGuideSeen READ reviewGuideSeen NOTIFY changed)

public:
    explicit SettingsScope(state::AppSettingsStore &store, QObject *parent = nullptr);

    QString languageCode() const { return m_store.settings().languageCode; }
    QString displayName() const { return m_store.settings().displayName.trimmed(); }
    QString avatarPath() const { return m_store.settings().avatarPath; }
    bool syncGuideSeen() const { return m_store.settings().syncGuideSeen; }
    bool reviewGuideSeen() const { return m_store.settings().reviewGuideSeen; }

    Q_INVOKABLE void setLanguageCode(const QString &code);
    Q_INVOKABLE void markSyncGuideSeen();
    Q_INVOKABLE void markReviewGuideSeen();

    state::AppSettingsStore &store() { return m_store; }

Q_SIGNALS:
    void changed();

private:
    void save(const state::AppSettings::Changes &changes);

    state::AppSettingsStore &m_store;
};

} // namespace kivo::ui
