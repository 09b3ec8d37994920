#pragma once

#include "ProvidedSingleton.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kivo::state {
class OnboardingController;
}

namespace kivo::ui {

// The first-run guide as the screens see it: where it stands, the events the screens report, and the elements
// the spotlight points at. Those elements register themselves under their anchor key (see GuideAnchor); a key
// may be carried by several elements over time, and the newest one still registered and visible is the one shown.
class OnboardingScope : public QObject, public ProvidedSingleton<OnboardingScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(Onboarding)
    QML_SINGLETON

    // "inactive", "welcome", "openMobileDrawer", "findDevices", "pairInSheet", "createChannel",
    // "addDeviceInDialog" or "done".
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(QString menuKey READ menuKey CONSTANT)
    Q_PROPERTY(QString devicesKey READ devicesKey CONSTANT)
    Q_PROPERTY(QString newChannelKey READ newChannelKey CONSTANT)
    // The guide is shown only over the main screen: never over sign-in or the update-required screen.
    Q_PROPERTY(bool onMainScreen READ onMainScreen NOTIFY mainScreenChanged)

public:
    explicit OnboardingScope(state::OnboardingController &controller, QObject *parent = nullptr);

    QString step() const;
    static QString menuKey();
    static QString devicesKey();
    static QString newChannelKey();

    Q_INVOKABLE void maybeStart();
    Q_INVOKABLE void replay();
    Q_INVOKABLE void beginGuide(bool compact);
    Q_INVOKABLE void mobileDrawerOpened();
    Q_INVOKABLE void devicesSheetOpened();
    Q_INVOKABLE void devicePaired();
    Q_INVOKABLE void channelDialogOpened();
    Q_INVOKABLE void channelCreated();
    Q_INVOKABLE void finish();
    // "Replay intro" clears the record of a finished guide before replaying it.
    Q_INVOKABLE void forgetDone();

    bool onMainScreen() const { return m_mainScreens > 0; }
    Q_INVOKABLE void mainScreenShown();
    Q_INVOKABLE void mainScreenGone();

    Q_INVOKABLE void registerAnchor(const QString &key, QQuickItem *item);
    Q_INVOKABLE void unregisterAnchor(const QString &key, QQuickItem *item);
    // The element shown for `key`, or null when none is there to point at.
    Q_INVOKABLE QQuickItem *anchor(const QString &key) const;

Q_SIGNALS:
    void changed();
    void mainScreenChanged();

private:
    state::OnboardingController &m_controller;
    // Main screens alive: the one leaving and the one entering overlap for a moment.
    int m_mainScreens = 0;
    // Oldest first; entries go when their element unregisters or is destroyed.
    QHash<QString, QList<QPointer<QQuickItem>>> m_anchors;
};

} // namespace kivo::ui
