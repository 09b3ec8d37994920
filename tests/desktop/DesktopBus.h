#pragma once

// A private session bus for one test, with the stand-in notification service and tray host on it (see
// DesktopBusStandIn.cpp): what Kivo on the desktop talks to, recorded and clickable.

#include "lab/NetLab.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace kivo::test {

class DesktopBus {
public:
    explicit DesktopBus(const QString &folder)
    {
        // A socket file, not an abstract address: processes in other network namespaces reach it too.
        m_daemon = std::make_unique<lab::NodeProcess>(std::string(),
            std::vector<std::string> {"dbus-daemon", "--session", "--nofork", "--print-address=1",
                "--address=unix:path=" + (folder + "/session-bus").toStdString()});
        if (const auto address = m_daemon->waitLine("unix:path="))
            m_address = *address;
        if (m_address.empty())
            return;
        m_standIn
            = std::make_unique<lab::NodeProcess>(std::string(), std::vector<std::string> {KIVO_DESKTOP_BUS_STANDIN},
                std::vector<std::pair<std::string, std::string>> {{"DBUS_SESSION_BUS_ADDRESS", m_address}});
        m_ready = m_standIn->waitLine("ready").has_value();
    }

    ~DesktopBus()
    {
        if (m_standIn)
            m_standIn->kill();
        if (m_daemon)
            m_daemon->kill();
    }

    bool ready() const { return m_ready; }
    const std::string &address() const { return m_address; }

    struct Notification {
        unsigned id = 0;
        QString summary;
        QString body;
    };

    // The next notification shown after the ones already taken; nothing when none comes within `timeout`.
    std::optional<Notification> nextNotification(std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        std::size_t at = m_next;
        const auto line = m_standIn->waitLine("notify ", m_next, &at, timeout);
        if (!line)
            return std::nullopt;
        m_next = at + 1;
        const std::size_t space = line->find(' ', 7);
        const QJsonObject call = QJsonDocument::fromJson(QByteArray::fromStdString(line->substr(space + 1))).object();
        return Notification {unsigned(std::stoul(line->substr(7, space - 7))), call.value(u"summary").toString(),
            call.value(u"body").toString()};
    }

    // The user clicks the notification.
    void click(unsigned id) { m_standIn->send("click " + std::to_string(id)); }

    // Whether a tray icon registered with the tray host.
    bool trayIconShown(std::chrono::milliseconds timeout)
    {
        return m_standIn->waitLine("tray ", 0, nullptr, timeout).has_value();
    }

private:
    std::unique_ptr<lab::NodeProcess> m_daemon;
    std::unique_ptr<lab::NodeProcess> m_standIn;
    std::string m_address;
    bool m_ready = false;
    std::size_t m_next = 0;
};

// An X server of the test's own (Xvfb), for what the offscreen platform has not: a tray.
class XServer {
public:
    XServer()
    {
        m_server = std::make_unique<lab::NodeProcess>(std::string(),
            std::vector<std::string> {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
        if (const auto number = m_server->waitLine("", 0, nullptr, std::chrono::seconds(20)))
            m_display = ":" + *number;
    }
    ~XServer() { m_server->kill(); }

    // ":N", or empty when the server did not start.
    const std::string &display() const { return m_display; }

private:
    std::unique_ptr<lab::NodeProcess> m_server;
    std::string m_display;
};

} // namespace kivo::test
