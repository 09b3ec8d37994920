#pragma once

// The QML scopes over the application's objects: the one place that makes them, used by the window and by the
// screen tests alike.

#include "app/AppStores.h"
#include "l10n/AppL10n.h"

#include <memory>

namespace kivo::ui {
class ChatScope;
class DevicesScope;
class PairingScope;
class AuthScope;
class AutomationScope;
class SettingsScope;
class OnboardingScope;
class PresenceScope;
} // namespace kivo::ui

namespace kivo::state {
class OnboardingController;
}

namespace kivo::auth {
class AuthController;
}

namespace kivo::app {

struct AppScopes {
    AppScopes();
    AppScopes(AppScopes &&) noexcept;
    AppScopes &operator=(AppScopes &&) noexcept;
    ~AppScopes();

    std::unique_ptr<l10n::AppL10n> l10n;
    std::unique_ptr<ui::SettingsScope> settings;
    std::unique_ptr<ui::ChatScope> chat;
    std::unique_ptr<ui::DevicesScope> devices;
    std::unique_ptr<ui::PairingScope> pairing;
    std::unique_ptr<ui::AutomationScope> automation;
    // The first-run guide lives as long as the window's scopes: its step is kept in memory only.
    std::unique_ptr<state::OnboardingController> onboardingGuide;
    std::unique_ptr<ui::OnboardingScope> onboarding;
    // With an account: starts the guide when a session exists at launch and on every sign-in.
    std::unique_ptr<QObject> guideStarter;
    // Only when an account service is configured.
    std::unique_ptr<ui::AuthScope> auth;
    std::unique_ptr<ui::PresenceScope> presence;

    // Makes these the scopes QML finds.
    void provide() const;
};

// The interface language follows the settings at once: every text re-evaluates when the locale changes.
// `auth` is the account controller, or null without an account service; without one the guide never starts by
// itself. `trayAvailable` says whether the desktop shows tray icons (the window's start asks the platform).
AppScopes createScopes(AppStores &stores, auth::AuthController *auth = nullptr, bool trayAvailable = false);

} // namespace kivo::app
