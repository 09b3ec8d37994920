#pragma once

#include "ProvidedSingleton.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kivo::ui {

// Where the start stands, for the root of the window: opening (progress), ready (the application) or failed (the
// reason, final). `accountConfigured` says whether an account service is configured (sign-in) or not (the screen
// that says so); `openShell` is the development switch that opens the main screen without signing in.
class BootstrapScope : public QObject, public ProvidedSingleton<BootstrapScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(Bootstrap)
    QML_SINGLETON

    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool openShell READ openShell CONSTANT)
    Q_PROPERTY(bool accountConfigured READ accountConfigured NOTIFY changed)
    Q_PROPERTY(bool startHidden READ startHidden CONSTANT)

public:
    // `startHidden`: the window stays hidden at first (a start at login, with Kivo kept in the tray).
    explicit BootstrapScope(bool openShell, bool startHidden = false, QObject *parent = nullptr)
        : QObject(parent), m_openShell(openShell), m_startHidden(startHidden)
    { }

    QString state() const { return m_state; }
    QString errorText() const { return m_errorText; }
    bool openShell() const { return m_openShell; }
    bool accountConfigured() const { return m_accountConfigured; }
    bool startHidden() const { return m_startHidden; }

    void setReady(bool accountConfigured)
    {
        m_state = QStringLiteral("ready");
        m_accountConfigured = accountConfigured;
        Q_EMIT changed();
    }
    void setFailed(const QString &reason)
    {
        m_state = QStringLiteral("failed");
        m_errorText = reason;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    QString m_state = QStringLiteral("opening");
    QString m_errorText;
    bool m_openShell;
    bool m_startHidden;
    bool m_accountConfigured = false;
};

} // namespace kivo::ui
