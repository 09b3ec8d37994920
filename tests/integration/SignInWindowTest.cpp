// The real windowed program (offscreen) signing in through its screen against the local account service, as a
// new user of scripts/run would, then starting again signed in. Run under support/with-secret-service, the session
// lives in a real Secret Service; without one, in the private file.

#include "support/DevBackend.h"
#include "support/TestFolder.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using kivo::test::DevBackend;
using kivo::test::TestFolder;

namespace {

// The window, driven through its window commands on standard input.
class DrivenWindow {
public:
    // Starts the program with the caller's environment, overriding only what the test controls.
    // HOME and the data folder point into the given test folder, so two windows built on the same
    // folder see the same saved files. The call returns without waiting for the program to be
    // ready; callers wait for its ready line first.
    DrivenWindow(const TestFolder &home, const DevBackend &backend)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home.path());
        env.insert(u"XDG_DATA_HOME"_s, home.file(u"data"_s));
        env.insert(u"KIVO_LAN_INTERFACES"_s, u"lo"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"KIVO_SERVER_URL"_s, backend.baseUrl());
        env.insert(u"KIVO_ANON_KEY"_s, backend.anonKey());
        env.insert(u"KIVO_APP_KEY"_s, backend.appKey());
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(KIVO_BINARY), {u"--drive"_s});
    }

    // Asks the program to quit and waits up to 30 seconds, so that it has normally ended before
    // the test looks at its files or starts the next window.
    ~DrivenWindow()
    {
        m_process.terminate();
        m_process.waitForFinished(30'000);
    }

    // Searches everything collected so far, including text already used as answers, and leaves
    // m_read where it is. It gives up after 120 seconds, or sooner when the process ends.
    bool waitForOutput(const QByteArray &text)
    {
        QDeadlineTimer deadline(120'000);
        while (!m_output.contains(text) && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(500);
            m_output += m_process.readAllStandardOutput();
        }
        return m_output.contains(text);
    }

    // Sends one line and returns the next line that starts with "ok" or "error", passing over
    // other output. Answers are matched by order alone. Silence or an ended process also gives an
    // "error" text, so a caller's check for "ok" covers both.
    QString command(const QString &line)
    {
        m_process.write(line.toUtf8() + '\n');
        QDeadlineTimer deadline(60'000);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            // Only whole lines are taken. If "ok 1 He" arrives first, it stays in the buffer until
            // the rest and its newline come.
            const qsizetype end = m_output.indexOf('\n', m_read);
            if (end >= 0) {
                const QString answer = QString::fromUtf8(m_output.mid(m_read, end - m_read));
                m_read = end + 1;
                if (answer.startsWith(u"ok"_s) || answer.startsWith(u"error"_s))
                    return answer;
                continue;
            }
            m_process.waitForReadyRead(200);
            m_output += m_process.readAllStandardOutput();
        }
        return u"error: no answer"_s;
    }

    // Waits until the item is on screen; its text.
    std::optional<QString> waitShown(const QString &name)
    {
        QDeadlineTimer deadline(60'000);
        while (!deadline.hasExpired()) {
            const QString answer = command(u"find "_s + name);
            // "ok 1 " is five characters, so "ok 1 Hello" gives "Hello". A bare "ok 1" gives an
            // empty text, which still counts as shown, unlike nullopt.
            if (answer.startsWith(u"ok 1"_s))
                return answer.mid(5);
            QThread::msleep(100);
        }
        return std::nullopt;
    }

    // Call this before the first command, otherwise a startup line beginning with "ok" could be
    // taken for its answer.
    void skipOutputSoFar() { m_read = m_output.size(); }
    // Reading empties the buffer, so a second call returns only what was written since.
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QByteArray m_output;
    // Offset in m_output of the first byte not yet read as an answer. It stays valid because
    // m_output only grows.
    qsizetype m_read = 0;
};

TEST(SignInWindow, ANewUserSignsInWithTheTextedCodeAndStaysSignedInAfterARestart)
{
    // The folder and the backend outlive both windows; they are what carries the account over the
    // restart.
    TestFolder home;
    DevBackend backend;
    backend.setPolicy({{u"announcements"_s,
        QJsonArray {QJsonObject {{u"id"_s, u"welcome"_s}, {u"title"_s, u"Welcome to Kivo"_s}, {u"body"_s, u"Hi"_s}}}}});
    {
        DrivenWindow window(home, backend);
        ASSERT_TRUE(window.waitForOutput("kivo: window ready")) << window.errors().toStdString();
        window.skipOutputSoFar();
        ASSERT_TRUE(window.waitShown(u"phoneField"_s));
        // The number is typed with a space and a dash on purpose: the subtitle must show it as
        // +8613800138000, without separators and with the country code in front.
        EXPECT_TRUE(window.command(u"type phoneField 138 0013-8000"_s).startsWith(u"ok"_s));
        EXPECT_TRUE(window.command(u"click primaryButton"_s).startsWith(u"ok"_s));

        ASSERT_TRUE(window.waitShown(u"codeField"_s)) << window.errors().toStdString();
        EXPECT_TRUE(window.waitShown(u"loginSubtitle"_s).value_or(QString()).contains(u"+8613800138000"_s));
        // Asked for only after the code field is shown, when the sign-in has moved past the phone
        // step.
        const QString code = backend.lastCode(u"+8613800138000"_s);
        EXPECT_TRUE(window.command(u"type codeField "_s + code).startsWith(u"ok"_s));
        EXPECT_TRUE(window.command(u"submit codeField"_s).startsWith(u"ok"_s));
        ASSERT_TRUE(window.waitShown(u"shell"_s)) << window.errors().toStdString();

        // The maker's announcement comes once, over the shell.
        EXPECT_EQ(window.waitShown(u"announcementTitle"_s), u"Welcome to Kivo"_s);
        EXPECT_TRUE(window.command(u"click announcementClose"_s).startsWith(u"ok"_s));
    }

    const QString sessionFile = home.file(u"data/Kivo/account-session.json"_s);
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        EXPECT_TRUE(QFile::exists(sessionFile)) << "without a keychain the session is kept in the private file";
    else
        EXPECT_FALSE(QFile::exists(sessionFile)) << "the keychain keeps the session, no file does";

    // Meanwhile the maker stopped supporting this version: the restored session meets the update screen.
    backend.setPolicy(
        {{u"version"_s, QJsonObject {{u"latest_version"_s, u"2.0.0"_s}, {u"min_version"_s, u"2.0.0"_s}}}});
    // Same folder and backend as before, with the new policy already set when the program starts.
    DrivenWindow restarted(home, backend);
    ASSERT_TRUE(restarted.waitForOutput("kivo: window ready")) << restarted.errors().toStdString();
    restarted.skipOutputSoFar();
    EXPECT_TRUE(restarted.waitShown(u"updateRequired"_s)) << "signed in again without a code, then the version check";
    EXPECT_FALSE(restarted.command(u"find phoneField"_s).startsWith(u"ok 1"_s));
}

} // namespace
