// The kit's text and avatar rules, without a window.

#include "AvatarSource.h"
#include "KitText.h"
#include "Theme.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivo::ui;

// Readable failure messages for Qt's string and URL types.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads have to stay in the
// namespace that holds QString and QUrl.
inline void PrintTo(const QUrl &u, std::ostream *os) { *os << u.toString().toStdString(); }
QT_END_NAMESPACE

namespace {

// The ASSERT macros return from this helper only. A failed write is recorded as a failure, but the
// calling test carries on with its next line.
void writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    // Flushed first: a write left in the buffer would touch the time again on close.
    ASSERT_TRUE(file.flush());
    // setFileTime needs an open file, so the time is set before the destructor closes it.
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

} // namespace

TEST(KitText, CjkRangesAreInclusiveAtBothEnds)
{
    struct Case {
        char32_t codePoint;
        bool cjk;
    };
    // Each range is probed with its first and last member and the neighbours just outside, so an
    // off-by-one at either end fails one row.
    const Case cases[] = {
        {0x2FFF, false}, {0x3000, true}, // ideographic space
        {0x303F, true}, {0x3040, false}, // hiragana block is not counted
        {0x4DFF, false}, {0x4E00, true}, {0x9FFF, true}, {0xA000, false}, {0xFEFF, false}, {0xFF00, true},
        {0xFFEF, true}, {0xFFF0, false},
        {0x20000, false}, // extension B lies outside the basic plane and outside the ranges
    };
    for (const Case &c : cases) {
        // Latin letters on both sides force hasCjk to look past the first character. 0x20000
        // becomes the surrogate pair D840 DC00, and neither half falls in a counted range.
        const QString text = QStringLiteral("ab") + QString::fromUcs4(&c.codePoint, 1) + QStringLiteral("cd");
        EXPECT_EQ(hasCjk(text), c.cjk) << std::hex << static_cast<unsigned>(c.codePoint);
    }
    EXPECT_FALSE(hasCjk(QString()));
}

TEST(KitText, SectionLabelsUpperCaseOnlyWithoutCjk)
{
    EXPECT_EQ(sectionLabelText(QStringLiteral("Devices")), QStringLiteral("DEVICES"));
    EXPECT_EQ(sectionLabelText(QStringLiteral("Sync & files")), QStringLiteral("SYNC & FILES"));
    EXPECT_EQ(sectionLabelText(QStringLiteral("设备")), QStringLiteral("设备"));
    // One CJK character keeps the Latin part as written too.
    EXPECT_EQ(sectionLabelText(QStringLiteral("Wi-Fi 设置")), QStringLiteral("Wi-Fi 设置"));
}

TEST(Theme, ReducedGlassIsTheTintCompositedOntoTheBackground)
{
    const QColor opaque = compositeOver(Theme::glassTint(), Theme::background());
    EXPECT_EQ(opaque.alpha(), 255);
    // 60 % of the surface over the background, channel by channel.
    const QColor s = Theme::surface();
    const QColor b = Theme::background();
    // The alpha is read from the theme, so the expected values follow a changed tint. At 0.6, a
    // surface channel of 0.5 over a background channel of 0.1 gives 0.5 * 0.6 + 0.1 * 0.4 = 0.34.
    const qreal a = Theme::glassTint().alphaF();
    EXPECT_NEAR(opaque.redF(), s.redF() * a + b.redF() * (1 - a), 1e-3);
    EXPECT_NEAR(opaque.blueF(), s.blueF() * a + b.blueF() * (1 - a), 1e-3);
}

TEST(AvatarChoice, FileThenUrlThenInitials)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath(QStringLiteral("me.png"));
    // The trailing 123 ms must reach the cache key: a key cut to whole seconds would end in
    // 1700000000000 and fail the first row.
    writeFile(existing, "png", QDateTime::fromMSecsSinceEpoch(1'700'000'000'123));
    const QString missing = dir.filePath(QStringLiteral("gone.png"));
    const QString url = QStringLiteral("https://example.invalid/a.png");

    struct Case {
        const char *name;
        QString path, url, initials;
        AvatarChoice::Kind kind;
        QString cacheKey, shownInitials;
    };
    // Paths and URLs are padded here but expected without the padding, so chooseAvatar has to trim
    // them. Initials are expected even when a picture wins, and blank ones become "?".
    const Case cases[] = {
        {"existing file wins", QStringLiteral("  ") + existing + QStringLiteral(" "), url, QStringLiteral("AB"),
            AvatarChoice::Kind::File, existing + QStringLiteral(":1700000000123"), QStringLiteral("AB")},
        {"missing file falls to url", missing, QStringLiteral(" ") + url + QStringLiteral("\n"), {},
            AvatarChoice::Kind::Url, url, QStringLiteral("?")},
        {"folder is not a picture", dir.path(), url, {}, AvatarChoice::Kind::Url, url, QStringLiteral("?")},
        {"neither gives initials", missing, QStringLiteral("   "), QStringLiteral("KV"), AvatarChoice::Kind::Initials,
            {}, QStringLiteral("KV")},
        {"nothing at all gives ?", {}, {}, QStringLiteral("  "), AvatarChoice::Kind::Initials, {}, QStringLiteral("?")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AvatarChoice choice = chooseAvatar(c.path, c.url, c.initials);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.cacheKey, c.cacheKey);
        EXPECT_EQ(choice.initials, c.shownInitials);
        // Switching on the expected kind checks the source against what the row asks for, even
        // when the returned kind is wrong.
        switch (c.kind) {
        case AvatarChoice::Kind::File:
            EXPECT_EQ(choice.source.toLocalFile(), existing);
            break;
        case AvatarChoice::Kind::Url:
            EXPECT_EQ(choice.source, QUrl(url));
            break;
        case AvatarChoice::Kind::Initials:
            EXPECT_TRUE(choice.source.isEmpty());
            break;
        }
    }
}

TEST(AvatarSource, ReplacingTheFileChangesKeyAndImageUrl)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("avatar.png"));
    writeFile(path, "old", QDateTime::fromMSecsSinceEpoch(1'600'000'000'000));

    AvatarSource avatar;
    avatar.setImagePath(path);
    // The file still wins while it exists; this URL is what the last step falls back to.
    avatar.setImageUrl(QStringLiteral("https://example.invalid/a.png"));
    ASSERT_EQ(avatar.kind(), AvatarSource::Kind::File);
    const QString oldKey = avatar.cacheKey();
    const QUrl oldSource = avatar.source();

    // Written to a side file and renamed over the old one, as an avatar cropper saves it.
    QSignalSpy resolved(&avatar, &AvatarSource::resolved);
    const QString side = dir.filePath(QStringLiteral("avatar.tmp"));
    // The new time is five seconds later, so the key must differ from the old one.
    writeFile(side, "new picture", QDateTime::fromMSecsSinceEpoch(1'600'000'005'000));
    // QFile::rename does not overwrite an existing target, so the old file has to go first.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(side, path));

    // The avatar notices by itself: nobody calls refresh().
    ASSERT_TRUE(resolved.wait(5000));
    EXPECT_EQ(avatar.kind(), AvatarSource::Kind::File);
    EXPECT_EQ(avatar.cacheKey(), path + QStringLiteral(":1600000005000"));
    EXPECT_NE(avatar.cacheKey(), oldKey);
    // The path is the same before and after, so the difference must sit in another part of the
    // URL. An image cache keyed by URL would otherwise keep showing the old picture.
    EXPECT_NE(avatar.source(), oldSource);
    EXPECT_EQ(avatar.source().toLocalFile(), path);

    // Deleting it falls back to the URL.
    resolved.clear();
    // A file watch can be lost when its file is removed, so this second change also proves that
    // the avatar still watches the path after the replacement.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(resolved.wait(5000));
    EXPECT_EQ(avatar.kind(), AvatarSource::Kind::Url);
}
