/*
 * Builds the account objects bottom up, each constructed on the one before it, and leaves
 * followUps null until followSignIns is called with the settings store.
 */
#include "AccountNode.h"

namespace kivo::app {

QCoro::Task<std::unique_ptr<AccountNode>> openAccount(auth::AccountConfig config, QString supportFolder)
{
    auto account = std::make_unique<AccountNode>();
    account->vault = std::make_unique<auth::SessionVault>(supportFolder);
    // Reads config before the controller's construction below moves it away.
    account->client
        = std::make_unique<auth::AccountClient>(config.accountServiceUrl(), config.anonKey, *account->vault);
    co_await account->client->initialize();
    account->controller = std::make_unique<auth::AuthController>(*account->client, std::move(config), supportFolder);
    co_return account;
}

void followSignIns(AccountNode &account, state::AppSettingsStore &settings)
{
    account.followUps = std::make_unique<profile::AccountFollowUps>(*account.controller, settings);
}

} // namespace kivo::app
