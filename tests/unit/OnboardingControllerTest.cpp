// The first-run guide's steps: every event in every step against the transition table, and what it records in
// the settings.

#include "state/onboarding/OnboardingController.h"
#include "state/store/AppSettingsStore.h"
#include "support/TestFolder.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using kivo::state::AppSettingsStore;
using kivo::state::OnboardingController;
using Step = kivo::state::OnboardingStep;

namespace {

using Event = std::function<void(OnboardingController &)>;

// Built once, on first use. The names are the keys that transitions and pathTo use, so they must
// match letter for letter. beginGuide is listed twice because its argument decides which step
// follows.
const std::vector<std::pair<std::string, Event>> &events()
{
    static const std::vector<std::pair<std::string, Event>> all {
        {"maybeStart", [](OnboardingController &c) { c.maybeStart(); }},
        {"replay", [](OnboardingController &c) { c.replay(); }},
        {"beginGuide(compact)", [](OnboardingController &c) { c.beginGuide(true); }},
        {"beginGuide(wide)", [](OnboardingController &c) { c.beginGuide(false); }},
        {"mobileDrawerOpened", [](OnboardingController &c) { c.mobileDrawerOpened(); }},
        {"devicesSheetOpened", [](OnboardingController &c) { c.devicesSheetOpened(); }},
        {"devicePaired", [](OnboardingController &c) { c.devicePaired(); }},
        {"channelDialogOpened", [](OnboardingController &c) { c.channelDialogOpened(); }},
        {"channelCreated", [](OnboardingController &c) { c.channelCreated(); }},
        {"finish", [](OnboardingController &c) { c.finish(); }},
    };
    return all;
}

// Written out by hand: a step added to the enum is tested only once it is listed here, and it then
// needs an entry in pathTo too, which is read with at().
const std::vector<Step> allSteps {Step::Inactive, Step::Welcome, Step::OpenMobileDrawer, Step::FindDevices,
    Step::PairInSheet, Step::CreateChannel, Step::AddDeviceInDialog, Step::Done};

// Every transition there is; any other event in any other step leaves the step as it is. With `onboardingDone`
// false throughout, so that maybeStart may start.
const std::map<std::pair<Step, std::string>, Step> transitions {
    {{Step::Inactive, "maybeStart"}, Step::Welcome},
    {{Step::Inactive, "replay"}, Step::Welcome},
    {{Step::Inactive, "finish"}, Step::Done},
    {{Step::Welcome, "beginGuide(compact)"}, Step::OpenMobileDrawer},
    {{Step::Welcome, "beginGuide(wide)"}, Step::FindDevices},
    {{Step::Welcome, "channelCreated"}, Step::Done},
    {{Step::Welcome, "finish"}, Step::Done},
    {{Step::OpenMobileDrawer, "replay"}, Step::Welcome},
    {{Step::OpenMobileDrawer, "mobileDrawerOpened"}, Step::FindDevices},
    {{Step::OpenMobileDrawer, "channelCreated"}, Step::Done},
    {{Step::OpenMobileDrawer, "finish"}, Step::Done},
    {{Step::FindDevices, "replay"}, Step::Welcome},
    {{Step::FindDevices, "devicesSheetOpened"}, Step::PairInSheet},
    {{Step::FindDevices, "devicePaired"}, Step::CreateChannel},
    {{Step::FindDevices, "channelCreated"}, Step::Done},
    {{Step::FindDevices, "finish"}, Step::Done},
    {{Step::PairInSheet, "replay"}, Step::Welcome},
    {{Step::PairInSheet, "devicePaired"}, Step::CreateChannel},
    {{Step::PairInSheet, "channelCreated"}, Step::Done},
    {{Step::PairInSheet, "finish"}, Step::Done},
    {{Step::CreateChannel, "replay"}, Step::Welcome},
    {{Step::CreateChannel, "channelDialogOpened"}, Step::AddDeviceInDialog},
    {{Step::CreateChannel, "channelCreated"}, Step::Done},
    {{Step::CreateChannel, "finish"}, Step::Done},
    {{Step::AddDeviceInDialog, "replay"}, Step::Welcome},
    {{Step::AddDeviceInDialog, "channelCreated"}, Step::Done},
    {{Step::AddDeviceInDialog, "finish"}, Step::Done},
    {{Step::Done, "replay"}, Step::Welcome},
};

// The shortest way a user reaches each step from a fresh start.
const std::map<Step, std::vector<std::string>> pathTo {
    {Step::Inactive, {}},
    {Step::Welcome, {"maybeStart"}},
    {Step::OpenMobileDrawer, {"maybeStart", "beginGuide(compact)"}},
    {Step::FindDevices, {"maybeStart", "beginGuide(wide)"}},
    {Step::PairInSheet, {"maybeStart", "beginGuide(wide)", "devicesSheetOpened"}},
    {Step::CreateChannel, {"maybeStart", "beginGuide(wide)", "devicesSheetOpened", "devicePaired"}},
    {Step::AddDeviceInDialog,
        {"maybeStart", "beginGuide(wide)", "devicesSheetOpened", "devicePaired", "channelDialogOpened"}},
    {Step::Done, {"maybeStart", "finish"}},
};

// Replays one event by name. FAIL returns from this function only, so after an unknown name the
// caller carries on, with the test already marked as failed.
void run(OnboardingController &controller, const std::string &name)
{
    for (const auto &[eventName, event] : events()) {
        if (eventName == name)
            return event(controller);
    }
    FAIL() << "no event " << name;
}

// Members are built in the order declared and destroyed in reverse: the store needs the folder's
// path, and the controller is built on the store, so it has to go first. Reordering them would
// break that.
struct Guide {
    kivo::test::TestFolder folder;
    std::unique_ptr<AppSettingsStore> settings = AppSettingsStore::open(folder.path());
    OnboardingController controller {*settings};

    // Changes this one setting and leaves the others as they are. save returns an empty optional
    // on success, so anything else is reported as a failure.
    void setDone(bool done)
    {
        ASSERT_EQ(settings->save(settings->settings().copyWith({.onboardingDone = done})), std::nullopt);
    }
};

// Eight steps times ten events make 80 cases. Each gets its own Guide, so neither a step nor a
// saved setting carries over from one case to the next.
TEST(OnboardingController, EveryEventInEveryStepFollowsTheTable)
{
    for (const Step from : allSteps) {
        for (const auto &[name, event] : events()) {
            SCOPED_TRACE(kivo::state::onboardingStepName(from).toStdString() + " + " + name);
            Guide guide;
            // The step is reached through real events, as the test sets no step directly. The
            // assertion below stops the test if the path led elsewhere, since the result would
            // then be checked against the wrong row.
            for (const std::string &step : pathTo.at(from))
                run(guide.controller, step);
            ASSERT_EQ(guide.controller.step(), from);
            // Reaching `done` recorded it; the table is read with the guide not done yet.
            guide.setDone(false);

            // Created after the walk and after setDone, so it counts only what the event under
            // test emits.
            QSignalSpy changed(&guide.controller, &OnboardingController::changed);
            event(guide.controller);
            // A pair absent from the table means the step stays. Welcome with "replay" has no row,
            // so Welcome and no signal are expected; FindDevices with "devicePaired" gives
            // CreateChannel and one signal.
            const auto found = transitions.find({from, name});
            const Step expected = found != transitions.end() ? found->second : from;
            EXPECT_EQ(guide.controller.step(), expected);
            // Listeners hear of a change, and only of one.
            EXPECT_EQ(changed.count(), expected != from ? 1 : 0);
        }
    }
}

TEST(OnboardingController, FinishingRecordsTheGuideOnceAndReplayStartsItAgain)
{
    Guide guide;
    // Counts the store's change signals, which stand for writes to the settings.
    QSignalSpy saves(guide.settings.get(), &AppSettingsStore::changed);
    guide.controller.maybeStart();
    guide.controller.beginGuide(false);
    // Pairing straight from FindDevices skips PairInSheet and goes to CreateChannel, from where
    // creating a channel ends the guide.
    guide.controller.devicePaired();
    guide.controller.channelCreated();
    EXPECT_EQ(guide.controller.step(), Step::Done);
    EXPECT_TRUE(guide.settings->settings().onboardingDone);
    // A second store opened on the same folder has to read the record from disk, so this shows
    // that it was written and not just held in memory.
    EXPECT_TRUE(AppSettingsStore::open(guide.folder.path())->settings().onboardingDone);
    // Both events arrive when the guide is already at Done, where they must not save again; the
    // count stays at the one save made on reaching it.
    guide.controller.finish();
    guide.controller.channelCreated();
    EXPECT_EQ(saves.count(), 1);

    // A later sign-in, or the next start of the program, does not bring it back.
    guide.controller.maybeStart();
    EXPECT_EQ(guide.controller.step(), Step::Done);
    // A new controller on the same settings stands for the next program start. It begins at
    // Inactive, and maybeStart finds onboardingDone set and leaves it there.
    OnboardingController restarted(*guide.settings);
    restarted.maybeStart();
    EXPECT_EQ(restarted.step(), Step::Inactive);

    // "Replay intro" clears the record, then replays even from `done`.
    guide.setDone(false);
    // This controller is still at Done, and replay is the one event that leads out of it.
    guide.controller.replay();
    EXPECT_EQ(guide.controller.step(), Step::Welcome);
    guide.controller.finish();
    // The flag was cleared above, so finding it set again shows that finishing a replay records
    // the guide anew.
    EXPECT_TRUE(guide.settings->settings().onboardingDone);
}

// If creating a channel at Inactive set the record, a later maybeStart would take the guide for
// done and never show it to this user. Neither the step nor the settings may change.
TEST(OnboardingController, CreatingAChannelWithoutTheGuideRecordsNothing)
{
    Guide guide;
    QSignalSpy saves(guide.settings.get(), &AppSettingsStore::changed);
    guide.controller.channelCreated();
    EXPECT_EQ(guide.controller.step(), Step::Inactive);
    EXPECT_EQ(saves.count(), 0);
    EXPECT_FALSE(guide.settings->settings().onboardingDone);
}

} // namespace
