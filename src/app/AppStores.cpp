#include "AppStores.h"

#include "state/GlassConfig.h"

namespace kivo::app {

QCoro::Task<AppStores> openStores(QString folder)
{
    AppStores stores;
    // Both stores are local files opened synchronously on this thread; the database is the
    // only one that can fail, and it does so before anything else is created.
    stores.chat = state::ChatStore::open(folder);
    stores.settings = state::AppSettingsStore::open(folder);
    if (const auto reduce = stores.settings->settings().reduceEffects)
        state::GlassConfig::instance().setReduceEffects(*reduce);
    co_return stores;
}

} // namespace kivo::app
