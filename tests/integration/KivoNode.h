#pragma once

// Real kivo --headless nodes, each in its own network namespace with its own address and the same default port,
// driven through their consoles and checked through their databases and folders: what the node tests share.

#include "lab/NetLab.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace kivo::test {

using namespace std::chrono_literals;
using kivo::lab::NetLab;
using kivo::lab::NodeProcess;

// Polls an observable condition until it holds or the deadline passes.
inline bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds timeout = 60s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(200ms);
    }
    return condition();
}

class KivoNode {
public:
    KivoNode(NetLab &lab, int index, const QString &home, const QStringList &flags = {},
        std::vector<std::pair<std::string, std::string>> env = {})
        : m_home(home),
          m_namespace(lab.ns(index)),
          m_args {KIVO_BINARY, "--headless", "--console"},
          m_env(std::move(env))
    {
        for (const QString &flag : flags)
            m_args.push_back(flag.toStdString());
        start();
    }

    // Writes settings and an avatar before the node's first start.
    static void prepare(
        const QString &home, const QString &deviceName, const QByteArray &avatar = {}, const QString &deviceId = {})
    {
        QDir().mkpath(home + "/data/Kivo");
        QString avatarPath;
        if (!avatar.isEmpty()) {
            avatarPath = home + "/avatar.png";
            QFile file(avatarPath);
            file.open(QIODevice::WriteOnly);
            file.write(avatar);
        }
        QFile settings(home + "/data/Kivo/settings.json");
        settings.open(QIODevice::WriteOnly);
        settings.write(QStringLiteral(R"({"deviceName": "%1", "avatarPath": "%2", "deviceId": "%3"})")
                           .arg(deviceName, avatarPath, deviceId)
                           .toUtf8());
    }

    // The windowed program, offscreen unless `env` names another platform, driven through its window commands; its
    // main screen opens without an account service.
    static std::unique_ptr<KivoNode> window(
        NetLab &lab, int index, const QString &home, std::vector<std::pair<std::string, std::string>> env = {})
    {
        return std::unique_ptr<KivoNode>(new KivoNode(Window {}, lab, index, home, std::move(env)));
    }

    bool ready() const { return m_ready && !m_fingerprint.isEmpty(); }
    const QString &fingerprint() const { return m_fingerprint; }
    QString receiveFolder() const { return m_home + "/Documents/Kivo/Received"; }

    // Waits for a line the program prints by itself ("event ..."), after the ones already waited for.
    std::optional<std::string> waitEvent(const std::string &prefix)
    {
        auto line = m_process->waitLine(prefix, m_eventsFrom, &m_eventsFrom);
        if (line)
            ++m_eventsFrom;
        return line;
    }
    // The text of the window's item at `path`, when it is shown.
    std::optional<std::string> shown(const std::string &path)
    {
        const std::string answer = command("find " + path);
        if (answer.rfind("ok 1", 0) != 0)
            return std::nullopt;
        return answer.size() > 5 ? answer.substr(5) : std::string();
    }

    // Sends a console command and returns its answer line.
    std::string command(const std::string &line)
    {
        const std::size_t from = m_process->lineCount();
        m_process->send(line);
        for (std::size_t at = from;; ++at) {
            const auto answer = m_process->waitLine("", at, &at);
            if (!answer)
                return "timeout";
            if (answer->rfind("ok", 0) == 0 || answer->rfind("error", 0) == 0)
                return *answer;
        }
    }

    // Runs a read-only query on the node's database; rows joined by newlines, columns by "|".
    QString query(const QString &sql) const
    {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), m_home + "/data/Kivo/kivo.sqlite", sql});
        sqlite.waitForFinished(20'000);
        return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
    }

    // Changes the database of a node that is not running (what the node would have written, had it lived).
    bool write(const QString &sql) const
    {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {m_home + "/data/Kivo/kivo.sqlite", sql});
        return sqlite.waitForFinished(20'000) && sqlite.exitCode() == 0;
    }

    // Where the message's deliveries stand, as the console says ("device:state:time:attempts" each).
    std::string deliveries(const std::string &messageId) { return command("deliveries " + messageId); }

    bool seesDevice(const QString &fingerprint)
    {
        return command("devices").find(fingerprint.toStdString()) != std::string::npos;
    }
    void kill() { m_process->kill(); }
    // Another start of the program on this device and data folder, as a user would from a file manager or a shell.
    std::unique_ptr<NodeProcess> startAgain(const std::vector<std::string> &args) const
    {
        std::vector<std::string> argv {KIVO_BINARY};
        argv.insert(argv.end(), args.cbegin(), args.cend());
        return std::make_unique<NodeProcess>(m_namespace, argv, environment());
    }
    const QString &home() const { return m_home; }
    // The same device again, after it was killed: same home, identity and address.
    void restart()
    {
        m_process.reset();
        start();
    }

private:
    // Tags the window's constructor, first so that no call meant for the public one can pick it.
    struct Window { };
    KivoNode(Window, NetLab &lab, int index, const QString &home, std::vector<std::pair<std::string, std::string>> env)
        : m_home(home),
          m_namespace(lab.ns(index)),
          m_args {KIVO_BINARY, "--drive"},
          m_env {{"QT_QPA_PLATFORM", "offscreen"}, {"KIVO_DEV_SHELL", "1"}, {"LANG", "en_US.UTF-8"}},
          m_readyLine("kivo: window ready")
    {
        // Later entries win: the process gets the last value of a name.
        m_env.insert(m_env.end(), env.cbegin(), env.cend());
        start();
    }

    std::vector<std::pair<std::string, std::string>> environment() const
    {
        std::vector<std::pair<std::string, std::string>> env {{"HOME", m_home.toStdString()},
            {"XDG_DATA_HOME", (m_home + "/data").toStdString()}, {"KIVO_LAN_INTERFACES", NetLab::kIface},
            {"ASAN_OPTIONS", "detect_leaks=0"}};
        env.insert(env.end(), m_env.cbegin(), m_env.cend());
        return env;
    }

    void start()
    {
        m_fingerprint.clear();
        m_process = std::make_unique<NodeProcess>(m_namespace, m_args, environment());
        if (const auto line = m_process->waitLine("kivo: fingerprint "))
            m_fingerprint = QString::fromStdString(line->substr(18));
        m_ready = m_process->waitLine(m_readyLine).has_value();
    }

    QString m_home;
    std::string m_namespace;
    std::vector<std::string> m_args;
    std::vector<std::pair<std::string, std::string>> m_env;
    std::string m_readyLine = "kivo: ready";
    std::unique_ptr<NodeProcess> m_process;
    std::size_t m_eventsFrom = 0;
    QString m_fingerprint;
    bool m_ready = false;
};

class LanNodes : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string problem = kivo::lab::namespaceSupportProblem();
        if (!problem.empty())
            GTEST_SKIP() << problem;
    }
    QString home(const QString &name) const { return m_root.path() + "/" + name; }
    QString writeFile(const QString &path, const QByteArray &content) const
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    // A pairs with B (which accepts by itself) and makes a channel synced to B.
    static void pairAndSync(KivoNode &a, KivoNode &b, const std::string &channel)
    {
        const QString fb = b.fingerprint();
        ASSERT_TRUE(eventually([&] { return a.seesDevice(fb); }));
        EXPECT_EQ(a.command("pair " + fb.toStdString()).rfind("ok", 0), 0u);
        ASSERT_TRUE(eventually([&] { return a.query("SELECT count(*) FROM paired_devices") == "1"; }));
        a.command("channel " + channel + " " + fb.toStdString());
        ASSERT_TRUE(eventually([&] {
            return b.query(QString::fromStdString("SELECT count(*) FROM channels WHERE name = '" + channel + "'"))
                == "1";
        }));
    }

    QTemporaryDir m_root;
};

} // namespace kivo::test
