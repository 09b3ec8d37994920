#pragma once

// The account's long-lived objects: the vault that keeps the session, the account-service client and the account
// controller, plus what follows each sign-in. Only the window has them; a headless device has no account.

#include "auth/AccountClient.h"
#include "auth/AccountConfig.h"
#include "auth/AuthController.h"
#include "auth/SessionVault.h"
#include "profile/AccountFollowUps.h"

#include <QCoroTask>

#include <memory>

namespace kivo::state {
class AppSettingsStore;
}

namespace kivo::app {

struct AccountNode {
    // Declared in creation order, so the controller goes before the client it uses and the client before its vault.
    std::unique_ptr<auth::SessionVault> vault;
    std::unique_ptr<auth::AccountClient> client;
    std::unique_ptr<auth::AuthController> controller;
    std::unique_ptr<profile::AccountFollowUps> followUps;
};

// Creates the client on the configured service and restores the stored session, then the controller on it.
QCoro::Task<std::unique_ptr<AccountNode>> openAccount(auth::AccountConfig config, QString supportFolder);

// From now on each sign-in brings the server profile into the settings and checks the version.
void followSignIns(AccountNode &account, state::AppSettingsStore &settings);

} // namespace kivo::app
