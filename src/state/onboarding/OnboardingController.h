#pragma once

#include <QObject>
#include <QString>

namespace kivo::state {

class AppSettingsStore;

// Where the first-run guide stands, in the order a user meets the steps.
enum class OnboardingStep {
    Inactive,
    Welcome,
    OpenMobileDrawer,
    FindDevices,
    PairInSheet,
    CreateChannel,
    AddDeviceInDialog,
    Done,
};

// The step's name as the screens compare it: "inactive", "welcome", "openMobileDrawer", ...
QString onboardingStepName(OnboardingStep step);

// The guide that takes a newly signed-in user through pairing a device and creating a channel that syncs to it.
// The screens report what the user did; an event that does not belong to the current step is ignored, so a screen
// may report freely without knowing where the guide stands. The step lives in memory only: the settings flag
// `onboardingDone` is what keeps a finished or skipped guide from coming back after a restart.
class OnboardingController : public QObject {
    Q_OBJECT

public:
    // The global keys of the elements the spotlight points at.
    static constexpr auto menuKey = "onboarding-menu";
    static constexpr auto devicesKey = "onboarding-devices";
    static constexpr auto newChannelKey = "onboarding-newChannel";

    explicit OnboardingController(AppSettingsStore &settings, QObject *parent = nullptr);

    OnboardingStep step() const { return m_step; }

    // A session exists at launch, or a sign-in just happened: greets the user unless the guide already ran.
    void maybeStart();
    // "Replay intro": the settings panel has cleared `onboardingDone` already.
    void replay();
    // The welcome dialog's start; a compact window has to open its side menu first.
    void beginGuide(bool compact);
    void mobileDrawerOpened();
    void devicesSheetOpened();
    // The devices panel has listed a paired device: whether just paired or paired long ago, pairing is done.
    void devicePaired();
    void channelDialogOpened();
    // Creating a channel is the guide's goal, whichever step the user took it from.
    void channelCreated();
    // Finished or skipped: never shown again by itself.
    void finish();
    // "Replay intro": the guide is no longer recorded as finished (the replay itself is `replay`).
    void forgetDone();

    // Back to the step of a fresh start, as after a restart of the program.
    void restart();

Q_SIGNALS:
    void changed();

private:
    void set(OnboardingStep step);
    void advance(OnboardingStep from, OnboardingStep to);

    AppSettingsStore &m_settings;
    OnboardingStep m_step = OnboardingStep::Inactive;
};

} // namespace kivo::state
