#pragma once

// A chat store over its own database file in a test folder, as start-up makes one.

#include "state/store/ChatStore.h"

#include <memory>

namespace kivo::test {

struct TestStore {
    std::unique_ptr<data::AppDatabase> db;
    std::unique_ptr<state::ChatStore> store;

    TestStore(const QString &folder, data::Clock clock)
        : db(state::openDatabase(folder, clock)), store(std::make_unique<state::ChatStore>(*db, clock))
    { }
    state::ChatStore *operator->() const { return store.get(); }
    state::ChatStore &operator*() const { return *store; }
};

} // namespace kivo::test
