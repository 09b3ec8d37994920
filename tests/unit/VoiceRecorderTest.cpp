// The voice recorder against a real sound server (tests/support/with-sound-server starts a private PulseAudio whose
// default input is a microphone hearing a sine tone, or, in a run of its own, a muted one) and a real decoder
// (gst-discoverer-1.0 describes a clip, gst-launch-1.0 decodes all of it), so the clip on disk is what a peer would
// play. One case runs without any sound server and checks that recording is refused, not crashed. The clips' index
// is read back from files made to measure.

#include "VoiceRecorder.h"
#include "Mpeg4File.h"
#include "VoiceLevelMeter.h"
#include "support/SoundStackLeaks.h"

#include <QAudioInput>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaRecorder>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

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
    QSignalSpy failed {&recorder, &VoiceRecorder::failed};

    bool startAndWait()
    {
        started.clear();
        recorder.start();
        if (!QTest::qWaitFor([&] { return !started.isEmpty(); }, 10000))
            return false;
        return started.constFirst().constFirst().toBool();
    }
    // What stop() yielded, once it has.
    QString stopAndWait()
    {
        stopped.clear();
        recorder.stop();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !stopped.isEmpty(); }, 10000));
        EXPECT_EQ(stopped.size(), 1);
        return stopped.isEmpty() ? u"(nothing)"_s : stopped.constFirst().constFirst().toString();
    }
    // The length stop() reported with its clip.
    qint64 stoppedLength() const { return stopped.isEmpty() ? -1 : stopped.constFirst().at(1).toLongLong(); }
    QList<VoiceRecorder::Failure> failures() const
    {
        QList<VoiceRecorder::Failure> whys;
        for (const QList<QVariant> &report : failed)
            whys.append(report.constFirst().value<VoiceRecorder::Failure>());
        return whys;
    }
    bool settled()
    {
        return QTest::qWaitFor([&] { return !recorder.isActive(); }, 10000);
    }
    // The media objects the recorder holds: a capture session, an input and a recorder while a clip records.
    qsizetype mediaObjects() const
    {
        return recorder.findChildren<QMediaCaptureSession *>().size() + recorder.findChildren<QAudioInput *>().size()
            + recorder.findChildren<QMediaRecorder *>().size();
    }
};

// Cases beside the private sound server, whose microphone hears the tone ("tone") or nothing at all ("silent").
template <const char *microphone> class WithSoundServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet("KIVO_NO_SOUND_SERVER"))
            GTEST_SKIP() << qPrintable(qEnvironmentVariable("KIVO_NO_SOUND_SERVER"));
        if (qEnvironmentVariable("KIVO_MICROPHONE") != QLatin1StringView(microphone))
            GTEST_SKIP() << "the sound server's microphone is not the " << microphone << " one";
        QDir(VoiceRecorder::clipFolder()).removeRecursively();
    }
    void TearDown() override { QDir(VoiceRecorder::clipFolder()).removeRecursively(); }
};

constexpr char tone[] = "tone";
constexpr char silent[] = "silent";
using VoiceRecorderWithServer = WithSoundServer<tone>;
using VoiceRecorderWithSilentMicrophone = WithSoundServer<silent>;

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

// A whole clip decoded as a player decodes it: how long it lasts and how loud each tenth of a second is (dBFS, the
// first channel's mean). Nothing when the decoder fails on it.
struct Decoded {
    double seconds = 0;
    QList<double> loudness;
};

std::optional<Decoded> decode(const QString &path)
{
    QProcess decoder;
    decoder.start(u"gst-launch-1.0"_s,
        {u"-m"_s, u"filesrc"_s, u"location="_s + path, u"!"_s, u"decodebin"_s, u"!"_s, u"audioconvert"_s, u"!"_s,
            u"level"_s, u"interval=100000000"_s, u"!"_s, u"fakesink"_s});
    if (!decoder.waitForFinished(30000) || decoder.exitStatus() != QProcess::NormalExit || decoder.exitCode() != 0)
        return std::nullopt;
    Decoded decoded;
    const QRegularExpression report(
        u"\"level0\" \\(element\\).*endtime=\\(guint64\\)(\\d+).*rms=\\([^)]*\\)[<{] *([-\\w.]+)"_s);
    const QString output = QString::fromUtf8(decoder.readAllStandardOutput());
    for (const QString &line : output.split(u'\n')) {
        const QRegularExpressionMatch match = report.match(line);
        if (!match.hasMatch())
            continue;
        decoded.seconds = match.captured(1).toDouble() / 1e9;
        decoded.loudness.append(match.captured(2) == u"-inf"_s ? -1000.0 : match.captured(2).toDouble());
    }
    return decoded;
}

// What the process holds open: its file descriptors and its threads.
struct Holdings {
    qsizetype files = 0;
    qsizetype threads = 0;
};

Holdings holdings()
{
    const auto count = [](const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
    };
    return {count(u"/proc/self/fd"_s), count(u"/proc/self/task"_s)};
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
    // The length that goes with the clip is the one its file states, which is what the decoder found.
    EXPECT_NEAR(double(session.stoppedLength()) / 1000, seconds, 0.05) << qPrintable(description);
    EXPECT_EQ(clipsOnDisk(), QStringList {QFileInfo(path).fileName()});
}

// The compact composer keeps one recorder and records clip after clip with it. Qt 6.4's GStreamer recorder could
// leave its capture session with an input that had stopped streaming for good, and every later clip of that session
// was an index without sound (595 bytes, "corrupt" to a decoder) that still went out as a voice message.
TEST_F(VoiceRecorderWithServer, ClipAfterClipEachHoldsItsSoundAndNothingStaysOpen)
{
    Session session;
    QStringList clips;
    std::vector<Holdings> afterEach;
    for (int clip = 0; clip < 5; ++clip) {
        SCOPED_TRACE(clip);
        ASSERT_TRUE(session.startAndWait());
        // Held until the microphone has given the clip a second and a half of the tone.
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.recorder.recordedMs() >= 1500; }, 20000));
        const qint64 taken = session.recorder.recordedMs();
        const QString path = session.stopAndWait();
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(session.failures(), QList<VoiceRecorder::Failure>());

        const std::optional<Decoded> decoded = decode(path);
        ASSERT_TRUE(decoded) << "the decoder failed on " << qPrintable(path);
        EXPECT_GE(decoded->seconds, double(taken) / 1000 - 0.1);
        EXPECT_NEAR(decoded->seconds, double(session.stoppedLength()) / 1000, 0.1);
        // The tone all through: every tenth of a second is loud, not silence and not a gap.
        ASSERT_FALSE(decoded->loudness.isEmpty());
        for (qsizetype tenth = 0; tenth < decoded->loudness.size(); ++tenth)
            EXPECT_GT(decoded->loudness[tenth], -20.0) << "at " << tenth << " tenths of a second";
        clips.append(path);

        // Nothing of the clip's recording is left once it is done.
        ASSERT_TRUE(session.settled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.mediaObjects() == 0; }, 10000));
        afterEach.push_back(holdings());
    }
    EXPECT_EQ(clips.removeDuplicates(), 0);
    EXPECT_EQ(clipsOnDisk().size(), clips.size()) << qPrintable(clipsOnDisk().join(u' '));
    // The first clip loads what the process keeps (the encoder's plugins, the sound server's connection); after it,
    // a clip that leaves a stream, a pipeline or a thread behind shows here.
    // GStreamer's streaming threads come from GLib's shared pool, which keeps up to two idle ones for a while.
    for (size_t clip = 1; clip < afterEach.size(); ++clip) {
        EXPECT_LE(afterEach[clip].files, afterEach[0].files) << "open files after clip " << clip;
        EXPECT_LE(afterEach[clip].threads, afterEach[0].threads + 2) << "threads after clip " << clip;
    }
}

// A muted microphone, whose samples are all zero: the clip held long enough to keep is not sent, the recorder says
// why, and no file is left behind. (The recorder's file alone would look like a good clip: an index stating its
// length, over silence.)
TEST_F(VoiceRecorderWithSilentMicrophone, AClipWithoutSoundIsNotSentAndSaysWhy)
{
    Session session;
    ASSERT_TRUE(session.startAndWait());
    // The level reports keep coming while the button is held, with nothing in them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.levels.size() >= 12; }, 15000));
    EXPECT_TRUE(std::all_of(session.levels.cbegin(), session.levels.cend(),
        [](const QList<QVariant> &report) { return report.constFirst().toDouble() == 0; }));
    EXPECT_EQ(session.stopAndWait(), QString());
    EXPECT_EQ(session.failures(), QList<VoiceRecorder::Failure> {VoiceRecorder::Failure::NoSound});
    EXPECT_TRUE(session.settled());
    EXPECT_EQ(clipsOnDisk(), QStringList());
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
        EXPECT_TRUE(session.failed.isEmpty()) << "a slip of the finger is not a failure";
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
        EXPECT_TRUE(session.failed.isEmpty());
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
        EXPECT_TRUE(QTest::qWaitFor([&] { return session.mediaObjects() == 0; }, 10000));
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

namespace {

// MPEG-4 boxes made to measure: a size, a type, the contents.
QByteArray box(const char *type, const QByteArray &contents)
{
    QByteArray size(4, '\0');
    qToBigEndian<quint32>(quint32(8 + contents.size()), size.data());
    return size + QByteArray(type, 4) + contents;
}

// A box whose size is written in the 64-bit field after its type, as muxers write a large media box.
QByteArray largeBox(const char *type, const QByteArray &contents)
{
    QByteArray header(16, '\0');
    qToBigEndian<quint32>(1, header.data());
    header.replace(4, 4, QByteArray(type, 4));
    qToBigEndian<quint64>(quint64(16 + contents.size()), header.data() + 8);
    return header + contents;
}

// The contents of a movie or media header: version, flags, creation and modification times, time scale, duration,
// then what neither reader needs (rates, matrices, ...).
QByteArray header(int version, quint32 scale, quint64 duration)
{
    QByteArray contents(version == 1 ? 32 : 20, '\0');
    contents[0] = char(version);
    if (version == 1) {
        qToBigEndian<quint32>(scale, contents.data() + 20);
        qToBigEndian<quint64>(duration, contents.data() + 24);
    } else {
        qToBigEndian<quint32>(scale, contents.data() + 12);
        qToBigEndian<quint32>(quint32(duration), contents.data() + 16);
    }
    return contents + QByteArray(80, '\0');
}

QByteArray track(quint32 scale, quint64 duration)
{
    return box("trak", box("tkhd", QByteArray(84, '\0')) + box("mdia", box("mdhd", header(0, scale, duration))));
}

const QByteArray fileType = box("ftyp", QByteArrayLiteral("M4A \0\0\0\0M4A mp42isom"));
const QByteArray sound = box("mdat", QByteArray(4000, '\x21'));

} // namespace

TEST(Mpeg4Index, StatesTheClipsLengthWithoutItsSound)
{
    const QByteArray movie = box("mvhd", header(0, 1000, 2500));
    const QByteArray cutIndex = box("moov", movie).left(30);
    const struct {
        const char *name;
        QByteArray file;
        bool finished;
        std::optional<qint64> ms;
    } cases[] = {
        {"index after the sound", fileType + sound + box("moov", movie), true, 2500},
        {"index before the sound", fileType + box("moov", movie) + sound, true, 2500},
        {"64-bit header at the sound's rate",
            fileType + sound + box("moov", box("mvhd", header(1, 44100, 44100ull * 3 + 22050))), true, 3500},
        {"movie length left unset: the longest track's",
            fileType + sound + box("moov", box("mvhd", header(0, 1000, 0)) + track(44100, 66150) + track(1000, 900)),
            true, 1500},
        {"movie length 'not known': the track's",
            fileType + sound + box("moov", box("mvhd", header(0, 1000, 0xffffffff)) + track(48000, 96000)), true, 2000},
        {"a large media box before the index",
            fileType + largeBox("mdat", QByteArray(300, '\x21')) + box("moov", movie), true, 2500},
        {"an index without sound, as a recorder that heard nothing leaves it",
            fileType + box("mdat", {}) + box("moov", box("mvhd", header(0, 1000, 0))), true, 0},
        {"sound still being written, its box open to the end",
            fileType + QByteArray::fromHex("00000000") + "mdat" + QByteArray(64, '\x21'), false, std::nullopt},
        {"no index", fileType + sound, false, std::nullopt},
        {"index cut short", fileType + sound + cutIndex, false, std::nullopt},
        {"a time scale of zero", fileType + sound + box("moov", box("mvhd", header(0, 0, 2500))), true, std::nullopt},
        {"an unknown header version", fileType + sound + box("moov", box("mvhd", header(7, 1000, 2500))), true,
            std::nullopt},
        {"a length no clip has", fileType + sound + box("moov", box("mvhd", header(1, 1, ~quint64(0) - 1))), true,
            std::nullopt},
        {"not an MPEG-4 file at all", QByteArrayLiteral("this is not an MPEG-4 file"), false, std::nullopt},
        {"empty", QByteArray(), false, std::nullopt},
    };
    kivo::test::TestFolder folder;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.write(u"clip.m4a"_s, c.file);
        EXPECT_EQ(kivo::ui::isFinishedMpeg4File(path), c.finished);
        EXPECT_EQ(kivo::ui::mpeg4DurationMs(path), c.ms);
    }
    EXPECT_EQ(kivo::ui::mpeg4DurationMs(folder.file(u"gone.m4a"_s)), std::nullopt);
}
