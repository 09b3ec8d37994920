/*
 * Checks that a burst of settings saves leads to a single refresh, which runs from the event loop
 * and not inside save. The callback counts its runs, so the count shows both when it ran and how
 * often.
 */
#include "app/AppStores.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(CoalescedRefresh, SeveralSavesInOneEventGiveOneRefreshAfterIt)
{
    kivo::test::TestFolder folder;
    auto settings = kivo::state::AppSettingsStore::open(folder.path());
    int refreshes = 0;
    kivo::app::CoalescedRefresh refresh(*settings, [&refreshes] { ++refreshes; });

    for (const QString &name : {u"one"_s, u"two"_s, u"three"_s})
        ASSERT_EQ(settings->save(settings->settings().copyWith({.deviceName = name})), std::nullopt);
    EXPECT_EQ(refreshes, 0) << "nothing runs inside the burst";
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 1);
    // A save after the first refresh must bring another one: the coalescing starts anew.
    ASSERT_EQ(settings->save(settings->settings().copyWith({.deviceName = u"four"_s})), std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 2);
}

} // namespace
