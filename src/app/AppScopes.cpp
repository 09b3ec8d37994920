/*
 * Builds the scope objects in dependency order over stores the caller owns, then hands them out as
 * a separate step. The text catalogue comes first because several scopes take it, and the settings
 * scope precedes the chat scope that receives it. Account-related parts are added only when a
 * controller is passed in.
 */
#include "AppScopes.h"

#include "AuthScope.h"
#include "AutomationScope.h"
#include "ChatScope.h"
#include "DevicesScope.h"
#include "KitGlassConfig.h"
#include "L10nScope.h"
#include "OnboardingScope.h"
#include "PairingScope.h"
#include "PresenceScope.h"
#include "QtTranslations.h"
#include "SettingsScope.h"
#include "auth/AccountConfig.h"
#include "auth/SignInEdge.h"
#include "state/onboarding/OnboardingController.h"

namespace kivo::app {

// Defaulted here, not in the header, because the header only forward-declares most scope types and
// unique_ptr needs the complete type to delete one.
AppScopes::AppScopes() = default;
AppScopes::AppScopes(AppScopes &&) noexcept = default;
AppScopes &AppScopes::operator=(AppScopes &&) noexcept = default;
AppScopes::~AppScopes() = default;

AppScopes createScopes(AppStores &stores, auth::AuthController *auth, bool trayAvailable)
{
    AppScopes scopes;
    scopes.l10n = std::make_unique<l10n::AppL10n>();
    state::AppSettingsStore *settings = stores.settings.get();
    l10n::AppL10n *catalogue = scopes.l10n.get();
    // Captures the heap objects, not the local scopes, whose address may change when it is
    // returned; the pointees stay put.
    const auto followLanguage = [settings, catalogue] {
        catalogue->setLocale(l10n::AppL10n::localeForLanguageCode(settings->settings().languageCode));
    };
    // The signal reports only later changes, so the stored language is applied once by hand.
    followLanguage();
    // With the catalogue as context object, the connection ends when the catalogue is destroyed.
    QObject::connect(settings, &state::AppSettingsStore::changed, catalogue, followLanguage);
    // Qt's standard controls and dialogs speak the catalogue's language too; the catalogue owns them.
    new QtTranslations(*catalogue);

    // The user's choice, once made, outweighs the default the platform suggested.
    if (const auto reduce = settings->settings().reduceEffects)
        ui::KitGlassConfig::instance()->setReduceEffects(*reduce);
    scopes.settings = std::make_unique<ui::SettingsScope>(*stores.settings);
    scopes.settings->attachProfile(*stores.pairing, auth);
    scopes.chat = std::make_unique<ui::ChatScope>(*stores.chat, *stores.devices, *stores.send, *stores.channelActions,
        *stores.messageActions, *scopes.l10n, scopes.settings.get(), stores.outbox.get(), stores.transfers.get());
    scopes.devices = std::make_unique<ui::DevicesScope>(*stores.discovery, *stores.pairing, *stores.devices,
        *stores.deviceActions, *stores.settings, *stores.link, *scopes.l10n,
        auth::AccountConfig::fromBuildAndEnvironment().downloadPageUrl);
    scopes.pairing = std::make_unique<ui::PairingScope>(*stores.pairing);
    scopes.automation
        = std::make_unique<ui::AutomationScope>(*stores.api, *stores.watchers, *stores.automationReconciler);
    scopes.onboardingGuide = std::make_unique<state::OnboardingController>(*stores.settings);
    scopes.onboarding = std::make_unique<ui::OnboardingScope>(*scopes.onboardingGuide);
    scopes.presence = std::make_unique<ui::PresenceScope>(*settings, *scopes.l10n, trayAvailable);
    if (auth) {
        scopes.auth = std::make_unique<ui::AuthScope>(*auth, *scopes.l10n);
        state::OnboardingController *guide = scopes.onboardingGuide.get();
        // The raw guide pointer stays valid because guideStarter is declared after onboardingGuide
        // and so is destroyed first.
        scopes.guideStarter = std::make_unique<auth::SignInEdge>(*auth, [guide] { guide->maybeStart(); });
    }
    return scopes;
}

// Passes raw pointers while this object keeps ownership: moving it leaves them valid, destroying
// it does not. Without an account controller, auth is null and is passed on as null.
void AppScopes::provide() const
{
    ui::SettingsScope::provide(settings.get());
    ui::ChatScope::provide(chat.get());
    ui::DevicesScope::provide(devices.get());
    ui::PairingScope::provide(pairing.get());
    ui::L10nScope::provide(l10n.get());
    ui::AuthScope::provide(auth.get());
    ui::AutomationScope::provide(automation.get());
    ui::OnboardingScope::provide(onboarding.get());
    ui::PresenceScope::provide(presence.get());
}

} // namespace kivo::app
