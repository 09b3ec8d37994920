/*
 * Checks how an offered file name becomes a path to write to, and which local address is picked
 * from a list. safeFileName works on the text alone, while uniqueSavePath looks at the folder and
 * at the caller's list of names. The address cases pass their lists in directly, so the machine's
 * own interfaces play no part.
 */
#include "state/link/SaveNames.h"
#include "platform/LocalAddress.h"
#include "state/link/LanLink.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kivo::state;

namespace {

TEST(SaveNames, OfferedNamesBecomeSafeBaseNames)
{
    struct Case {
        QString in;
        QString out;
    };
    // Both slashes separate paths and only the last part survives. Trailing dots and spaces go,
    // and received_file stands in when nothing is left. Reserved device names match the whole
    // stem: con.txt is prefixed, Console.txt is not.
    for (const Case &c :
        {Case {u"..\\..\\x.txt"_s, u"x.txt"_s}, Case {u"a/b/c.txt"_s, u"c.txt"_s},
            Case {u" . . "_s, u"received_file"_s}, Case {u"..."_s, u"received_file"_s},
            Case {u"con.txt"_s, u"_con.txt"_s}, Case {u"LPT1"_s, u"_LPT1"_s}, Case {u"Console.txt"_s, u"Console.txt"_s},
            Case {u"notes. . ."_s, u"notes"_s}, Case {u"a<b>c:d\"e|f?g*h\u0001.txt"_s, u"a_b_c_d_e_f_g_h_.txt"_s},
            Case {u"dir/"_s, u"dir"_s}, Case {u""_s, u"received_file"_s}}) {
        EXPECT_EQ(safeFileName(c.in), c.out) << c.in.toStdString();
    }
    const QString longName = safeFileName(QString(296, u'r') + u".txt"_s);
    EXPECT_EQ(longName, QString(176, u'r') + u".txt"_s);
    EXPECT_EQ(safeFileName(QString(200, u'x') + u"."_s + QString(50, u'e')).toUtf8().size(), 180)
        << "an extension over 40 bytes is not kept";
}

// A download is named exactly as a push of the same name is: the limit is 180 bytes, never cutting a character.
TEST(SaveNames, LongNamesAreCutInBytesAsPushedFilesAre)
{
    const QString chinese = QString(80, QChar(0x6587)) + u".pdf"_s; // 80 × 3 bytes + 4
    const QString saved = safeFileName(chinese);
    EXPECT_LE(saved.toUtf8().size(), 180);
    EXPECT_TRUE(saved.endsWith(u".pdf"_s));
    // A 59th character would make 59 × 3 + 4 = 181 bytes, one over the limit; 58 give 178.
    EXPECT_EQ(saved, QString(58, QChar(0x6587)) + u".pdf"_s) << "58 whole characters fit beside the extension";
    EXPECT_EQ(saved, LanLink::receivedFileName(chinese)) << "the one rule of the link";
}

TEST(SaveNames, UniquePathsSkipExistingFilesAndPartialDownloads)
{
    kivo::test::TestFolder folder;
    const QString target = folder.file(u"Received"_s);
    EXPECT_EQ(uniqueSavePath(target, u"report.pdf"_s), target + u"/report.pdf"_s);
    QFile(target + u"/report.pdf"_s).open(QIODevice::WriteOnly);
    QFile(target + u"/report (1).pdf.part"_s).open(QIODevice::WriteOnly);
    // report.pdf exists and number 1 is taken by its .part file alone, so 2 is the first free one.
    EXPECT_EQ(uniqueSavePath(target, u"report.pdf"_s), target + u"/report (2).pdf"_s);
    EXPECT_EQ(uniqueSavePath(target, u"report.pdf"_s, {target + u"/report (2).pdf"_s}), target + u"/report (3).pdf"_s)
        << "a name handed out but not yet created is taken";
    // A leading dot starts no extension, so the number goes at the very end.
    QFile(target + u"/.bashrc"_s).open(QIODevice::WriteOnly);
    EXPECT_EQ(uniqueSavePath(target, u".bashrc"_s), target + u"/.bashrc (1)"_s);
}

TEST(LocalAddress, FirstPrivateAddressInListingOrderWins)
{
    using kivo::platform::chooseLocalIpv4;
    EXPECT_EQ(chooseLocalIpv4({{u"172.32.0.5"_s, u"172.20.1.9"_s}}), u"172.20.1.9"_s);
    EXPECT_EQ(chooseLocalIpv4({{u"172.32.0.5"_s}}), u"172.32.0.5"_s);
    EXPECT_EQ(chooseLocalIpv4({{u"10.0.0.7"_s}, {u"192.168.1.4"_s}}), u"10.0.0.7"_s);
    EXPECT_EQ(chooseLocalIpv4({{u"127.0.0.1"_s}, {}}), std::nullopt);
    EXPECT_EQ(chooseLocalIpv4({{u"8.8.4.4"_s, u"172.15.0.1"_s}}), u"8.8.4.4"_s);
}

} // namespace
