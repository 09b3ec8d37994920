#pragma once

#include "AppSettings.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace kivo::state {

// Owns settings.json and tells its listeners after every save.
class AppSettingsStore : public QObject {
    Q_OBJECT

public:
    // Never fails: a missing, unreadable or malformed file gives the defaults and is left
    // untouched until the next save.
    static std::unique_ptr<AppSettingsStore> open(const QString &folder);

    const QString &filePath() const { return m_filePath; }
    const AppSettings &settings() const { return m_settings; }

    // Makes the record current at once, then writes the file; a failed write keeps the record
    // current in memory, notifies nobody and returns its error text.
    [[nodiscard]] std::optional<QString> save(const AppSettings &settings);

Q_SIGNALS:
    void changed();

private:
    AppSettingsStore(QString filePath, AppSettings settings);

    QString m_filePath;
    AppSettings m_settings;
};

} // namespace kivo::state
