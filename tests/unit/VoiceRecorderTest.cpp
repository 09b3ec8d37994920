// The voice recorder against a real sound server (tests/support/with-sound-server starts a private PulseAudio
// whose default input is a sine tone) and a real decoder (gst-discoverer-1.0), so the clip on disk is what a peer
// would play. One case runs without any sound server and checks that recording is refused, not crashed.

#include "VoiceRecorder.h"
#include "VoiceLevelMeter.h"
#include "support/SoundStackLeaks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

using kivo::ui::VoiceLevelMeter;
using kivo::ui::VoiceRecorder;
using namespace Qt::StringLiterals;

namespace {

QStringList clipsOnDisk() { return QDir(VoiceRecorder::clipFolder()).entryList(QDir::Files); }

// A recorder and the record of what it said.
struct Session {
    VoiceRecorder recorder;
    QSignalSpy started {&recorder, &VoiceRecorder::started};
    QSignalSpy levels {&recorder, &VoiceRecorder::level};
    QSignalSpy stopped {&recorder, &VoiceRecorder::stopped};

    bool startAndWait()
    {
        recorder.start();
        if (!QTest::qWaitFor([&] { return !started.isEmpty(); }, 10000))
            return false;
        return started.constFirst().constFirst().toBool();
    }
    // What stop() yielded, once it has.
    QString stopAndWait()
    {
        recorder.stop();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !stopped.isEmpty(); }, 10000));
        EXPECT_EQ(stopped.size(), 1);
        return stopped.isEmpty() ? u"(nothing)"_s : stopped.constFirst().constFirst().toString();
    }
    bool settled()
    {
        return QTest::qWaitFor([&] { return !recorder.isActive(); }, 10000);
    }
};

class VoiceRecorderWithServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet("KIVO_NO_SOUND_SERVER"))
            GTEST_SKIP() << qPrintable(qEnvironmentVariable("KIVO_NO_SOUND_SERVER"));
        QDir(VoiceRecorder::clipFolder()).removeRecursively();
    }
    void TearDown() override { QDir(VoiceRecorder::clipFolder()).removeRecursively(); }
};

// The decoder's description of a file: container, codec, rate, channels and duration, in its own words.
QString discover(const QString &path)
{
    QProcess probe;
    probe.start(u"gst-discoverer-1.0"_s, {u"-v"_s, path});
    if (!probe.waitForFinished(30000))
        return {};
    return QString::fromUtf8(probe.readAllStandardOutput());
}

double discoveredSeconds(const QString &description)
{
    const QRegularExpressionMatch match
        = QRegularExpression(u"Duration: (\\d+):(\\d+):(\\d+\\.\\d+)"_s).match(description);
    if (!match.hasMatch())
        return -1;
    return match.captured(1).toDouble() * 3600 + match.captured(2).toDouble() * 60 + match.captured(3).toDouble();
}

} // namespace

TEST(VoiceLevels, DecibelsMapOntoTheWaveformRange)
{
    const struct {
        double decibels;
        double level;
    } cases[] = {{-160, 0}, {-60, 0}, {-45, 0}, {-22.5, 0.5}, {-9, 0.8}, {0, 1}, {6, 1}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(VoiceRecorder::levelFromDecibels(c.decibels), c.level) << c.decibels << " dB";

    EXPECT_DOUBLE_EQ(VoiceLevelMeter::peakDecibels(1.0), 0.0);
    EXPECT_NEAR(VoiceLevelMeter::peakDecibels(0.5), -6.02, 0.01);
    EXPECT_DOUBLE_EQ(VoiceLevelMeter::peakDecibels(0.0), VoiceLevelMeter::floorDecibels);
}

TEST(VoiceClipNames, LiveInTheVoiceFolderUnderKivo)
{
    EXPECT_TRUE(VoiceRecorder::clipFolder().endsWith(u"/Kivo/Voice"_s));
    EXPECT_TRUE(
        VoiceRecorder::clipFolder().startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    EXPECT_EQ(VoiceRecorder::clipFileName(1718000000123), u"kivo-voice-1718000000123.m4a"_s);
}

TEST_F(VoiceRecorderWithServer, RecordsAacStereoAt44100InMpeg4)
{
    Session session;
    ASSERT_TRUE(session.startAndWait());
    QElapsedTimer recording;
    recording.start();
    // The tone is loud: once sound arrives, its levels are above the waveform's floor.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(session.levels.cbegin(), session.levels.cend(),
                [](const QList<QVariant> &report) { return report.constFirst().toDouble() > 0.5; });
        },
        20000));
    // A sound server hands recordings their sound in fragments, so the clip's length is the recorder's account.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.recorder.recordedMs() >= 2000; }, 20000));
    const double taken = double(session.recorder.recordedMs()) / 1000;
    const double held = double(recording.elapsed()) / 1000;
    const QString path = session.stopAndWait();

    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(VoiceRecorder::clipFolder()).absolutePath());
    EXPECT_TRUE(QRegularExpression(u"^kivo-voice-\\d{13}\\.m4a$"_s).match(QFileInfo(path).fileName()).hasMatch())
        << qPrintable(path);

    const QString description = discover(path);
    EXPECT_TRUE(description.contains(u"MPEG-4 AAC"_s)) << qPrintable(description);
    EXPECT_TRUE(description.contains(u"container format: ISO MP4/M4A"_s)) << qPrintable(description);
    EXPECT_TRUE(description.contains(u"Sample rate: 44100"_s)) << qPrintable(description);
    EXPECT_TRUE(description.contains(u"Channels: 2"_s)) << qPrintable(description);
    const double seconds = discoveredSeconds(description);
    // At least what the recorder had taken in when it was stopped, at most as long as it was recording.
    EXPECT_GE(seconds, taken - 0.3) << qPrintable(description);
    EXPECT_LE(seconds, held + 0.5) << qPrintable(description);
    EXPECT_EQ(clipsOnDisk(), QStringList {QFileInfo(path).fileName()});
}

TEST_F(VoiceRecorderWithServer, ClipsThatLeaveNothingBehind)
{
    // Too short: stopped at once after the recording began.
    {
        Session session;
        ASSERT_TRUE(session.startAndWait());
        EXPECT_EQ(session.stopAndWait(), QString());
        EXPECT_TRUE(session.settled());
        EXPECT_EQ(clipsOnDisk(), QStringList());
    }
    // Cancelled after a good while of sound.
    {
        Session session;
        ASSERT_TRUE(session.startAndWait());
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.levels.size() >= 12; }, 15000));
        session.recorder.cancel();
        EXPECT_TRUE(session.settled());
        EXPECT_EQ(clipsOnDisk(), QStringList());
        EXPECT_TRUE(session.stopped.isEmpty());
    }
    // The press ended while the start was still under way: whatever began is stopped and dropped.
    {
        Session session;
        session.recorder.start();
        EXPECT_EQ(session.stopAndWait(), QString());
        EXPECT_TRUE(session.settled());
        EXPECT_EQ(clipsOnDisk(), QStringList());
    }
    // The recorder is free again after all that.
    {
        Session session;
        ASSERT_TRUE(session.startAndWait());
        session.recorder.cancel();
        EXPECT_TRUE(session.settled());
    }
}

TEST(VoiceRecorderWithoutServer, StartIsRefused)
{
    if (!qEnvironmentVariableIsSet("KIVO_EXPECT_NO_SOUND_SERVER"))
        GTEST_SKIP() << "runs only where no sound server can answer";
    Session session;
    EXPECT_FALSE(session.startAndWait());
    EXPECT_EQ(session.stopAndWait(), QString());
    EXPECT_FALSE(session.recorder.isActive());
    EXPECT_EQ(clipsOnDisk(), QStringList());
}
