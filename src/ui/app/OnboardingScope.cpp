/*
 * Passes the screens' events on to the onboarding controller and relays its change signal, so the
 * guide's step is read from the controller and not kept here. What this object does keep is a
 * count of live main screens and, for each anchor key, a list of registered elements. Registering
 * or unregistering an anchor emits no signal, so a caller must ask for the anchor again to see the
 * effect.
 */
#include "OnboardingScope.h"

#include "state/onboarding/OnboardingController.h"

namespace kivo::ui {

OnboardingScope::OnboardingScope(state::OnboardingController &controller, QObject *parent)
    : QObject(parent), m_controller(controller)
{
    connect(&m_controller, &state::OnboardingController::changed, this, &OnboardingScope::changed);
}

void OnboardingScope::mainScreenShown()
{
    // Only the first screen signals. When a new one enters before the old one leaves, the count
    // goes 1, 2, 1 and QML sees no change.
    if (++m_mainScreens == 1)
        Q_EMIT mainScreenChanged();
}

void OnboardingScope::mainScreenGone()
{
    // The check for zero keeps an unmatched call from driving the count negative, which would make
    // the next screen shown reach 0 instead of 1 and stay unnoticed.
    if (m_mainScreens > 0 && --m_mainScreens == 0)
        Q_EMIT mainScreenChanged();
}

QString OnboardingScope::step() const { return state::onboardingStepName(m_controller.step()); }

QString OnboardingScope::menuKey() { return QString::fromLatin1(state::OnboardingController::menuKey); }

QString OnboardingScope::devicesKey() { return QString::fromLatin1(state::OnboardingController::devicesKey); }

QString OnboardingScope::newChannelKey() { return QString::fromLatin1(state::OnboardingController::newChannelKey); }

void OnboardingScope::maybeStart() { m_controller.maybeStart(); }

void OnboardingScope::replay() { m_controller.replay(); }

void OnboardingScope::beginGuide(bool compact) { m_controller.beginGuide(compact); }

void OnboardingScope::mobileDrawerOpened() { m_controller.mobileDrawerOpened(); }

void OnboardingScope::devicesSheetOpened() { m_controller.devicesSheetOpened(); }

void OnboardingScope::devicePaired() { m_controller.devicePaired(); }

void OnboardingScope::channelDialogOpened() { m_controller.channelDialogOpened(); }

void OnboardingScope::channelCreated() { m_controller.channelCreated(); }

void OnboardingScope::finish() { m_controller.finish(); }

void OnboardingScope::forgetDone() { m_controller.forgetDone(); }

void OnboardingScope::registerAnchor(const QString &key, QQuickItem *item)
{
    if (!item || key.isEmpty())
        return;
    QList<QPointer<QQuickItem>> &items = m_anchors[key];
    // Removing the element first avoids duplicates and makes registering again move it to the end,
    // the newest place.
    items.removeAll(QPointer<QQuickItem>(item));
    items.append(item);
}

void OnboardingScope::unregisterAnchor(const QString &key, QQuickItem *item)
{
    auto found = m_anchors.find(key);
    if (found == m_anchors.end())
        return;
    found->removeAll(QPointer<QQuickItem>(item));
    // Pointers to destroyed elements have become null, so this clears them out along with the one
    // leaving.
    found->removeAll(QPointer<QQuickItem>());
    if (found->isEmpty())
        m_anchors.erase(found);
}

QQuickItem *OnboardingScope::anchor(const QString &key) const
{
    const auto found = m_anchors.constFind(key);
    if (found == m_anchors.constEnd())
        return nullptr;
    // Searches from the newest backwards, so a hidden or destroyed element, or one outside a
    // window, gives way to an older one that can still be pointed at.
    for (auto it = found->crbegin(); it != found->crend(); ++it) {
        QQuickItem *item = it->data();
        if (item && item->isVisible() && item->window())
            return item;
    }
    return nullptr;
}

} // namespace kivo::ui
