#pragma once

#include "state/AppSettingsStore.h"
#include "state/ChatStore.h"

#include <QCoroTask>

#include <memory>

namespace kivo::app {

// Everything the start-up opens; owned by the application root for the life of the process.
struct AppStores {
    std::unique_ptr<state::ChatStore> chat;
    std::unique_ptr<state::AppSettingsStore> settings;
};

// Opens the stores in the given folder. Any failure ends the start: the task throws, and its
// what() is the text the start-up error screen shows.
QCoro::Task<AppStores> openStores(QString folder);

} // namespace kivo::app
