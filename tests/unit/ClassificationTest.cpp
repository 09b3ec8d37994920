/*
 * Fixes the rules that sort file names and texts into message kinds, along with helpers for sync
 * targets, attachments and the names of text transfers. Tables of cases drive two parameterised
 * tests, and the rest are single checks. No store is opened, since everything called here works on
 * plain values.
 */
#include "data/Records.h"
#include "state/store/ChatStore.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using kivo::data::MessageKind;

namespace {

// Kind and push are separate decisions: "photo.HEIC" counts as a plain file but is pushed, while
// "song.mp3" is media and is not.
struct NameCase {
    const char16_t *name;
    MessageKind kind;
    bool autoPush;
};

// GoogleTest finds this function through the namespace of its argument, so it must stay beside the
// type. Without it a failure would show raw bytes instead of the name.
void PrintTo(const NameCase &c, std::ostream *os) { *os << QString::fromUtf16(c.name).toStdString(); }

class FileNameClassification : public testing::TestWithParam<NameCase> { };

TEST_P(FileNameClassification, KindAndPushDecision)
{
    const NameCase c = GetParam();
    const QString name = QString::fromUtf16(c.name);
    EXPECT_EQ(kivo::data::classifyFileName(name), c.kind) << name.toStdString();
    EXPECT_EQ(kivo::data::isAutoPushFileName(name), c.autoPush) << name.toStdString();
}

// Only the last extension counts, so "archive.png.zip" is a file. A voice name is recognised by
// its beginning in either case and outranks the extension, as "Kivo-Voice-x.bin" shows.
INSTANTIATE_TEST_SUITE_P(Names, FileNameClassification,
    testing::Values(NameCase {u"HOLIDAY.JPG", MessageKind::media, true},
        NameCase {u"kivo-voice-20260101.m4a", MessageKind::voice, true},
        NameCase {u"Kivo-Voice-x.bin", MessageKind::voice, true}, NameCase {u"report.pdf", MessageKind::file, false},
        NameCase {u"song.mp3", MessageKind::media, false}, NameCase {u"clip.mp4", MessageKind::media, false},
        NameCase {u"photo.HEIC", MessageKind::file, true}, NameCase {u"archive.png.zip", MessageKind::file, false},
        NameCase {u"", MessageKind::file, false}));

struct TextCase {
    const char16_t *text;
    MessageKind kind;
};

void PrintTo(const TextCase &c, std::ostream *os) { *os << QString::fromUtf16(c.text).toStdString(); }

class TextClassification : public testing::TestWithParam<TextCase> { };

TEST_P(TextClassification, LinkOnlyForOneWebAddressWithHost)
{
    const QString text = QString::fromUtf16(GetParam().text);
    EXPECT_EQ(kivo::data::classifyText(text), GetParam().kind) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Texts, TextClassification,
    testing::Values(TextCase {u"https://example.com/a?b=1", MessageKind::link},
        TextCase {u"  http://example.com  ", MessageKind::link}, TextCase {u"HTTPS://EXAMPLE.COM", MessageKind::link},
        TextCase {u"see https://example.com now", MessageKind::text},
        TextCase {u"ftp://example.com/file", MessageKind::text}, TextCase {u"https:///path-only", MessageKind::text},
        TextCase {u"https://example.com\nsecond line", MessageKind::text}, TextCase {u"example.com", MessageKind::text},
        TextCase {u"just words", MessageKind::text}, TextCase {u"", MessageKind::text}));

TEST(SyncTargets, ReadingTrimsDropsEmptiesAndCollapsesRepeatsInFirstOrder)
{
    // The pieces are b, a, nothing, b and c; the gap is dropped and the second b ignored, which
    // leaves b, a, c.
    EXPECT_EQ(kivo::data::parseTargets(u" b , a,,b ,c"_s), (QStringList {u"b"_s, u"a"_s, u"c"_s}));
    EXPECT_TRUE(kivo::data::parseTargets(std::nullopt).isEmpty());
    EXPECT_TRUE(kivo::data::parseTargets(u"  "_s).isEmpty());
    EXPECT_EQ(kivo::data::encodeTargets({u" a "_s, u""_s, u"b"_s}), u"a,b"_s);
}

TEST(Attachment, PendingOfferNeedsRemoteIdAndNoLocalFile)
{
    // A path of only spaces counts as no local file, so the offer is still pending.
    kivo::data::Attachment offer {.fileName = u"a.pdf"_s, .localPath = u"  "_s, .remoteId = u"id"_s};
    EXPECT_TRUE(offer.isPendingOffer());
    offer.localPath = u"/tmp/a.pdf"_s;
    EXPECT_FALSE(offer.isPendingOffer());
    EXPECT_FALSE((kivo::data::Attachment {.fileName = u"a.pdf"_s, .remoteId = u""_s}).isPendingOffer());
}

TEST(TextTransferName, GeneratedNamesAreRecognisedAndDistinct)
{
    using kivo::state::ChatStore;
    const QString a = ChatStore::textTransferFileName();
    const QString b = ChatStore::textTransferFileName();
    EXPECT_TRUE(ChatStore::isTextTransfer(a));
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), QString(u"kivo-text-.kivotxt"_s).size() + 16);
    // The prefix "kivo-text-" is 10 characters long, so the 16 hexadecimal digits start at index
    // 10.
    EXPECT_TRUE(a.mid(10, 16).contains(QRegularExpression(u"^[0-9a-f]{16}$"_s)));
    // The prefix and the digits fit, but the ending differs, and that alone is enough to reject
    // the name.
    EXPECT_FALSE(ChatStore::isTextTransfer(u"kivo-text-0123456789abcdef.txt"_s));
}

} // namespace
