/*
 * Checks the helpers that turn times, names, paths, sizes and files into the text the views show,
 * mostly by tables of inputs with the exact text expected. The tables hold the edges where a rule
 * changes, such as a blank name, a negative length or a rate just below the next unit. Only the
 * last test touches the disk, through a test folder.
 */
#include "ui/logic/ViewFormat.h"
#include "support/TestFolder.h"
#include "ui/logic/TextPreview.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kivo::ui;
using kivo::data::RetentionKind;

namespace {

// Built in the local zone and read back in it by hhmm(), so 09:05 stays 09:05 whatever zone the
// machine has.
std::int64_t localMs(QDate day, QTime time) { return QDateTime(day, time).toMSecsSinceEpoch(); }

TEST(ViewFormat, ClockAndDayKeys)
{
    // Pads to at least two digits and never cuts: 7 becomes "07", 2024 stays whole.
    EXPECT_EQ(two(0), u"00"_s);
    EXPECT_EQ(two(7), u"07"_s);
    EXPECT_EQ(two(42), u"42"_s);
    EXPECT_EQ(two(2024), u"2024"_s);

    EXPECT_EQ(hhmm(localMs({2024, 3, 7}, {9, 5})), u"09:05"_s);
    // Seconds are dropped, not rounded, or this would show the next day's 00:00.
    EXPECT_EQ(hhmm(localMs({2024, 3, 7}, {23, 59, 59})), u"23:59"_s);

    // Keys are unpadded and meant for comparing as equal. Sorted as text they would not follow the
    // calendar: "2024-12-25" comes before "2024-3-7".
    EXPECT_EQ(dayKeyString({2024, 3, 7}), u"2024-3-7"_s);
    EXPECT_EQ(dayKeyString({2024, 12, 25}), u"2024-12-25"_s);
    // Two minutes apart but on either side of local midnight: they belong under different separators.
    const auto lateKey = dayKeyString(QDateTime::fromMSecsSinceEpoch(localMs({2024, 3, 7}, {23, 59})).date());
    const auto earlyKey = dayKeyString(QDateTime::fromMSecsSinceEpoch(localMs({2024, 3, 8}, {0, 1})).date());
    EXPECT_EQ(lateKey, u"2024-3-7"_s);
    EXPECT_EQ(earlyKey, u"2024-3-8"_s);
}

TEST(ViewFormat, FriendlyDayCountsWholeDaysBack)
{
    struct Case {
        QDate day;
        QDate today;
        QString expected;
    };
    // The distance is counted in days, so New Year's Eve is "yesterday" on 1 January although day,
    // month and year all differ. The same day a year earlier gets its date, and so does anything
    // else but 0 or 1 days back.
    for (const Case &c : {
             Case {{2024, 3, 9}, {2024, 3, 9}, u"Heute"_s},
             Case {{2024, 3, 8}, {2024, 3, 9}, u"Gestern"_s},
             Case {{2023, 12, 31}, {2024, 1, 1}, u"Gestern"_s},
             Case {{2024, 3, 7}, {2024, 3, 9}, u"2024-03-07"_s},
             Case {{2024, 3, 10}, {2024, 3, 9}, u"2024-03-10"_s}, // a clock set back: not "yesterday"
             Case {{2023, 3, 9}, {2024, 3, 9}, u"2023-03-09"_s},
         }) {
        EXPECT_EQ(friendlyDay(c.day, c.today, u"Heute"_s, u"Gestern"_s), c.expected) << c.day.toString().toStdString();
    }
}

TEST(ViewFormat, PreviewKindsFollowTheSuffixInAnyCase)
{
    struct Case {
        QString path;
        bool image;
        bool text;
    };
    // Only the last suffix counts: "d.png.txt" is text and "script.tsx.bak" is neither. A bare
    // "png" has no suffix at all. An SVG is shown as text, not as a picture.
    for (const Case &c : {
             Case {u"PHOTO.JPG"_s, true, false},
             Case {u"a.jpeg"_s, true, false},
             Case {u"b.heic"_s, true, false},
             Case {u"/x/y.WebP"_s, true, false},
             Case {u"c.tiff"_s, false, false},
             Case {u"d.png.txt"_s, false, true},
             Case {u"notes.MD"_s, false, true},
             Case {u"rows.jsonl"_s, false, true},
             Case {u"logo.svg"_s, false, true},
             Case {u"setup.PS1"_s, false, true},
             Case {u"archive.zip"_s, false, false},
             Case {u"png"_s, false, false},
             Case {u"script.tsx.bak"_s, false, false},
         }) {
        EXPECT_EQ(isImagePath(c.path), c.image) << c.path.toStdString();
        EXPECT_EQ(isTextPreviewPath(c.path), c.text) << c.path.toStdString();
    }
}

TEST(ViewFormat, ChannelLabels)
{
    EXPECT_EQ(retentionLabel(RetentionKind::byCount, 20), u"Keep last 20"_s);
    EXPECT_EQ(retentionLabel(RetentionKind::byAgeDays, 7), u"Auto-clear after 7 d"_s);
    // A missing limit reads as 0, and without retention the limit is ignored, as the 5 on the next
    // line shows.
    EXPECT_EQ(retentionLabel(RetentionKind::byCount, std::nullopt), u"Keep last 0"_s);
    EXPECT_EQ(retentionLabel(RetentionKind::none, 5), u"Keep everything"_s);

    struct Case {
        QString name;
        QString initial;
    };
    // The name is trimmed first, and a blank one gives the fallback. The emoji takes two UTF-16
    // units in a QString, so taking just the first unit would leave half a character.
    for (const Case &c : {
             Case {u"  bob"_s, u"B"_s}, Case {u""_s, u"#"_s}, Case {u" \t "_s, u"#"_s}, Case {u"émile"_s, u"É"_s},
             Case {u"\U0001F600 party"_s, u"\U0001F600"_s},
             Case {u"\U00010428x"_s, u"\U00010400"_s}, // Deseret: upper-casing must see the whole code point
         }) {
        EXPECT_EQ(nameInitial(c.name, u"#"_s), c.initial) << c.name.toStdString();
    }
}

TEST(ViewFormat, FilterChannelsKeepsOrderAndIgnoresCase)
{
    const auto channel = [](const QString &name) { return kivo::data::Channel {.name = name}; };
    const QList<kivo::data::Channel> channels {channel(u"Work"_s), channel(u"Photos"_s), channel(u"HOMEWORK"_s)};
    const auto names = [&](const QString &query) {
        QStringList out;
        for (const auto &c : filterChannels(channels, query))
            out.append(c.name);
        return out;
    };
    // The query is trimmed and matched anywhere in the name, which is why "HOMEWORK" is found too.
    // A query of blanks only filters nothing.
    EXPECT_EQ(names(u"  wOrK "_s), (QStringList {u"Work"_s, u"HOMEWORK"_s}));
    EXPECT_EQ(names(u"   "_s), (QStringList {u"Work"_s, u"Photos"_s, u"HOMEWORK"_s}));
    EXPECT_EQ(names(u"zzz"_s), QStringList());
}

TEST(ViewFormat, FileNameOfPathTakesTheLastComponent)
{
    struct Case {
        QString path;
        QString name;
    };
    // Both kinds of slash separate, and whichever comes last decides, as the two mixed paths show.
    // A path that ends in a separator has an empty name.
    for (const Case &c : {
             Case {u"C:\\data\\report.pdf"_s, u"report.pdf"_s},
             Case {u"/home/a/b.txt"_s, u"b.txt"_s},
             Case {u"C:\\mixed/dir\\c.txt"_s, u"c.txt"_s},
             Case {u"/mixed\\dir/d.txt"_s, u"d.txt"_s},
             Case {u"plain.txt"_s, u"plain.txt"_s},
             Case {u"/folder/"_s, u""_s},
         }) {
        EXPECT_EQ(fileNameOfPath(c.path), c.name) << c.path.toStdString();
    }
}

TEST(ViewFormat, ClipDurationIsMinutesAndPaddedSeconds)
{
    struct Case {
        std::int64_t ms;
        QString text;
    };
    // 75,000 ms is 75 seconds, shown as 1:15; only the seconds are padded. A negative length
    // counts as zero.
    for (const Case &c : {
             Case {0, u"0:00"_s},
             Case {999, u"0:00"_s}, // whole seconds only: a clip is not rounded up
             Case {5'000, u"0:05"_s},
             Case {12'400, u"0:12"_s},
             Case {59'999, u"0:59"_s},
             Case {75'000, u"1:15"_s},
             Case {600'000, u"10:00"_s},
             Case {3'600'000, u"60:00"_s}, // minutes are not wrapped into hours
             Case {-1'000, u"0:00"_s},
         }) {
        EXPECT_EQ(formatClipDuration(c.ms), c.text) << c.ms;
    }
}

TEST(ViewFormat, ByteRatesPickTheirUnit)
{
    // Units step by 1024: 870,400 / 1024 is 850. One byte below a megabyte the unit is still KB,
    // and rounding makes it read 1024. Megabytes and gigabytes get one decimal, and a negative
    // rate reads as zero.
    for (const auto &[rate, text] : std::vector<std::pair<double, QString>> {
             {0, u"0 KB/s"_s},
             {-5, u"0 KB/s"_s},
             {870'400, u"850 KB/s"_s},
             {1024.0 * 1024 - 1, u"1024 KB/s"_s},
             {3.3 * 1024 * 1024, u"3.3 MB/s"_s},
             {1.5 * 1024 * 1024 * 1024, u"1.5 GB/s"_s},
         }) {
        EXPECT_EQ(formatByteRate(rate), text) << rate;
    }
}

TEST(TextPreview, ShowsTheHeadOfAFileByteForByte)
{
    kivo::test::TestFolder folder;
    // "café" in UTF-8 and a NUL byte: every byte stays one character.
    const QByteArray bytes("caf\xc3\xa9\0end", 9);
    // The length 9 is given above because the NUL would otherwise end the array. The two bytes of
    // "é" come out as two characters, so the preview has nine characters too.
    EXPECT_EQ(readTextPreview(folder.write(u"small.txt"_s, bytes)), QString::fromLatin1(bytes));

    // The tail starts exactly at the limit, so reading even one byte too many brings in the "T".
    QByteArray big(textPreviewLimit, 'a');
    big.append("TAIL");
    const QString preview = readTextPreview(folder.write(u"big.log"_s, big));
    // Written as a number, so a change of textPreviewLimit fails here and is noticed.
    EXPECT_EQ(preview.size(), 131072);
    EXPECT_FALSE(preview.contains(u'T'));

    EXPECT_TRUE(readTextPreview(folder.file(u"missing.txt"_s)).startsWith(u"Could not read file: "_s));
    // The fixed beginning is 21 characters long, so a longer text has something after it.
    EXPECT_GT(readTextPreview(folder.file(u"missing.txt"_s)).size(), 21) << "the reason follows";
}

} // namespace
