/*
 * Checks how Windows version texts are turned into build numbers and classed as legacy, and that
 * blank addresses are refused.
 */
#include "platform/WindowPlatform.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kivo::platform;

namespace {

TEST(WindowPlatform, BuildNumberFromVersionTexts)
{
    struct Case {
        QString text;
        std::optional<int> build;
        bool legacy;
    };
    // The pair 21999 and 22000 pins the boundary: the first is legacy, the second not. A text
    // without a usable number, or one too large for int, gives no build and counts as not legacy.
    for (const Case &c : {Case {u"10.0.19045"_s, 19045, true}, Case {u"Windows 11 Pro Build 22631"_s, 22631, false},
             Case {u"\"Windows 10 Home\" 10.0 (Build 19045.3693)"_s, 19045, true},
             Case {u"build   21999"_s, 21999, true}, Case {u"10.0.22000"_s, 22000, false},
             Case {u"no digits here"_s, std::nullopt, false}, Case {u"Build 99999999999999"_s, std::nullopt, false}}) {
        EXPECT_EQ(windowsBuildNumber(c.text), c.build) << c.text.toStdString();
        EXPECT_EQ(isLegacyWindows(windowsBuildNumber(c.text)), c.legacy) << c.text.toStdString();
    }
}

TEST(WindowPlatform, BlankAddressOpensNothing)
{
    EXPECT_FALSE(openExternalUrl(u"   "_s));
    EXPECT_FALSE(openExternalUrl(u""_s));
}

} // namespace
