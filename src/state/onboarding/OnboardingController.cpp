/*
 * Moves the first-run guide from step to step as the screens report events. Events tied to one
 * step go through advance(), which acts only when the guide stands there, and set() alone writes
 * m_step and emits. The settings flag is written by finish() and forgetDone() and decides in
 * maybeStart() whether the guide appears.
 */
#include "OnboardingController.h"

#include "state/store/AppSettingsStore.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace kivo::state {

namespace {

Q_LOGGING_CATEGORY(lcOnboarding, "kivo.onboarding")

} // namespace

QString onboardingStepName(OnboardingStep step)
{
    // Without a default case a compiler can warn about a new step that has no name; the return
    // below serves values outside the enum.
    switch (step) {
    case OnboardingStep::Inactive:
        return u"inactive"_s;
    case OnboardingStep::Welcome:
        return u"welcome"_s;
    case OnboardingStep::OpenMobileDrawer:
        return u"openMobileDrawer"_s;
    case OnboardingStep::FindDevices:
        return u"findDevices"_s;
    case OnboardingStep::PairInSheet:
        return u"pairInSheet"_s;
    case OnboardingStep::CreateChannel:
        return u"createChannel"_s;
    case OnboardingStep::AddDeviceInDialog:
        return u"addDeviceInDialog"_s;
    case OnboardingStep::Done:
        return u"done"_s;
    }
    return u"inactive"_s;
}

OnboardingController::OnboardingController(AppSettingsStore &settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{ }

void OnboardingController::maybeStart()
{
    if (m_step == OnboardingStep::Inactive && !m_settings.settings().onboardingDone)
        set(OnboardingStep::Welcome);
}

// Looks neither at the flag nor at the current step, so it also leads back from Done.
void OnboardingController::replay() { set(OnboardingStep::Welcome); }

void OnboardingController::beginGuide(bool compact)
{
    advance(OnboardingStep::Welcome, compact ? OnboardingStep::OpenMobileDrawer : OnboardingStep::FindDevices);
}

void OnboardingController::mobileDrawerOpened()
{
    advance(OnboardingStep::OpenMobileDrawer, OnboardingStep::FindDevices);
}

void OnboardingController::devicesSheetOpened() { advance(OnboardingStep::FindDevices, OnboardingStep::PairInSheet); }

void OnboardingController::devicePaired()
{
    // Both pairing steps count, as a device may be listed before the sheet's opening was reported.
    // Later steps are left alone, so another pairing does not throw the guide back.
    if (m_step == OnboardingStep::FindDevices || m_step == OnboardingStep::PairInSheet)
        set(OnboardingStep::CreateChannel);
}

void OnboardingController::channelDialogOpened()
{
    advance(OnboardingStep::CreateChannel, OnboardingStep::AddDeviceInDialog);
}

void OnboardingController::channelCreated()
{
    // Without this check, a channel created while no guide runs would record the guide as
    // finished.
    if (m_step != OnboardingStep::Inactive && m_step != OnboardingStep::Done)
        finish();
}

// The step changes before the save, so a failed write does not hold the guide open; it is only
// logged.
void OnboardingController::finish()
{
    set(OnboardingStep::Done);
    if (m_settings.settings().onboardingDone)
        return;
    if (auto error = m_settings.save(m_settings.settings().copyWith({.onboardingDone = true})))
        qCWarning(lcOnboarding).noquote() << "the finished guide was not recorded:" << *error;
}

void OnboardingController::forgetDone()
{
    if (!m_settings.settings().onboardingDone)
        return;
    if (auto error = m_settings.save(m_settings.settings().copyWith({.onboardingDone = false})))
        qCWarning(lcOnboarding).noquote() << "the guide could not be reset:" << *error;
}

// Leaves the flag as it is, so a following maybeStart() greets only a user whose guide is not
// recorded as done.
void OnboardingController::restart() { set(OnboardingStep::Inactive); }

void OnboardingController::advance(OnboardingStep from, OnboardingStep to)
{
    if (m_step == from)
        set(to);
}

void OnboardingController::set(OnboardingStep step)
{
    if (step == m_step)
        return;
    m_step = step;
    Q_EMIT changed();
}

} // namespace kivo::state
