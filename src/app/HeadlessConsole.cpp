/*
 * Runs a text protocol over standard input and output: run() splits each line into a command and
 * its rest, calls the matching store and answers through reply(). Work that finishes later, such
 * as pairing, is launched as a coroutine and reports with its own event line, so "ok" there means
 * started, not done. Store signals connected in the constructor add event lines between the
 * answers, so a reader must tell lines apart by their first word. m_selected carries the chosen
 * channel from "select" to later "text" and "file" commands.
 */
#include "HeadlessConsole.h"

#include "tasks/Tasks.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace kivo::app {

namespace {

// These words are part of the "deliveries" answer, so scripts depend on their spelling. The switch
// has no default; a value outside the enumerators gives an empty string.
QString deliveryStateName(data::DeliveryState state)
{
    switch (state) {
    case data::DeliveryState::queued:
        return u"queued"_s;
    case data::DeliveryState::inFlight:
        return u"in-flight"_s;
    case data::DeliveryState::delivered:
        return u"delivered"_s;
    case data::DeliveryState::failed:
        return u"failed"_s;
    }
    return {};
}

const QString help
    = u"commands: identity | devices | paired | requests | pair <fingerprint> | accept | decline | "
      "channel <name> [fingerprint,...] | announce <name> | delete <name> | select <name> | text <words...> | "
      "file <path> | pending | deliveries <message id> | automation <name> on|off | watch <name> <folder> | unwatch "
      "<rule id> | rules | api | "
      "api-requests | api-allow [client channel-id] | api-deny [client channel-id] | quit"_s;

} // namespace

HeadlessConsole::HeadlessConsole(AppStores &stores, QObject *parent) : QObject(parent), m_stores(stores)
{
    connect(&m_input, &StdinLines::line, this, &HeadlessConsole::run);
    // A script asking for a channel waits for this device's user: the console says so once per request.
    connect(m_stores.api.get(), &state::LocalApi::changed, this, [this] {
        // Collects the requests pending now, to be compared with those already announced. The key
        // joins source and channel id, so one source asking for two channels is told twice.
        QSet<QString> waiting;
        for (const state::AutomationAuthRequest &request : m_stores.api->pendingAuthRequests()) {
            const QString key = request.source + u'\n' + QString::number(request.channelId);
            waiting.insert(key);
            if (!m_announcedRequests.contains(key))
                reply(u"event api-request "_s + request.source + u' ' + QString::number(request.channelId) + u' '
                    + request.channelName);
        }
        // Replaces the old set instead of adding to it: a request that was resolved drops out, and
        // if the same source asks for that channel again, it is announced again.
        m_announcedRequests = waiting;
    });
    connect(m_stores.pairing.get(), &state::PairingController::changed, this, [this] {
        // Nothing is remembered here, unlike above: each change signalled while a request is
        // current prints its line, so a script should expect repeats.
        if (const auto request = m_stores.pairing->current())
            reply(u"event pair-request "_s + request->from + u" code "_s + request->verificationCode + u' '
                + request->name);
    });
}

// Says what the other device must show once the request reached it.
QCoro::Task<> HeadlessConsole::requestPair(state::LanDevice device)
{
    // The device is a by-value parameter, so the coroutine keeps its own copy and can still read
    // it after the wait, when the caller's device list may be gone.
    const state::PairRequestOutcome sent = co_await kivo::within(this, m_stores.pairing->requestPair(device));
    if (sent.error)
        reply(u"event pair-failed "_s + device.fingerprint + u' ' + *sent.error);
    else
        reply(u"event pair-sent "_s + device.fingerprint + u" code "_s + sent.verificationCode);
}

std::int64_t HeadlessConsole::currentChannel() const
{
    const state::ChatStore &chat = *m_stores.chat;
    // Checked at each use because "delete" does not reset m_selected; a deleted selection simply
    // falls back to the first channel.
    if (chat.findChannel(m_selected))
        return m_selected;
    return chat.channels().isEmpty() ? -1 : chat.channels().front().id;
}

void HeadlessConsole::reply(const QString &line)
{
    QTextStream out(stdout);
    // Qt::endl also flushes, so a script reading through a pipe gets the line at once.
    out << line << Qt::endl;
}

void HeadlessConsole::run(const QString &line)
{
    // "text hello world" gives the command "text" and the rest "hello world". An empty line, or
    // one that starts with a space, gives an empty command and ends in the unknown-command answer.
    const QString command = line.section(u' ', 0, 0);
    const QString rest = line.section(u' ', 1).trimmed();
    state::ChatStore &chat = *m_stores.chat;
    state::ChannelActions &channels = *m_stores.channelActions;
    try {
        if (command == u"identity") {
            const state::LanIdentity &id = m_stores.discovery->identity();
            // The alias comes last, so spaces in it do not shift the fingerprint or the port.
            reply(u"ok identity "_s + id.fingerprint + u' ' + QString::number(id.port) + u' ' + id.alias);
        } else if (command == u"devices") {
            QStringList rows;
            for (const state::LanDevice &d : m_stores.discovery->devices())
                rows.append(d.fingerprint + u'@' + d.ip + u':' + QString::number(d.port));
            reply(u"ok devices "_s + rows.join(u' '));
        } else if (command == u"pending") {
            reply(u"ok pending "_s + QString::number(m_stores.outbox->pendingCount()));
        } else if (command == u"paired") {
            QStringList rows;
            for (const state::PairedDevice &d : m_stores.devices->list())
                rows.append(d.fingerprint);
            reply(u"ok paired "_s + rows.join(u' '));
        } else if (command == u"requests") {
            QStringList rows;
            for (const state::PairRequest &r : m_stores.pairing->requests())
                rows.append(r.from);
            reply(u"ok requests "_s + rows.join(u' '));
        } else if (command == u"pair") {
            // Only devices discovered at this moment can be paired, and the fingerprint must match
            // exactly, including case.
            for (const state::LanDevice &d : m_stores.discovery->devices()) {
                if (d.fingerprint == rest) {
                    // The answer below only confirms that the request was launched; its outcome
                    // arrives as "event pair-sent" or "event pair-failed".
                    kivo::launch(requestPair(d), state::lcPairing(), "pair request");
                    reply(u"ok pair-requested "_s + rest);
                    return;
                }
            }
            reply(u"error device not online: "_s + rest);
        } else if (command == u"accept" || command == u"decline") {
            // Both commands act on the current request and take no argument, even when "requests"
            // lists several.
            const auto request = m_stores.pairing->current();
            if (!request) {
                reply(u"error no pending request"_s);
                return;
            }
            if (command == u"accept")
                kivo::launch(m_stores.pairing->accept(*request), state::lcPairing(), "accepting a pair request");
            else
                m_stores.pairing->decline(*request);
            reply(u"ok "_s + command + u' ' + request->from);
        } else if (command == u"channel") {
            // The channel dialog's confirmation for a new channel synced to those devices.
            const auto id = channels.save({
                .name = rest.section(u' ', 0, 0),
                .options = {.syncTargets = rest.section(u' ', 1).split(u',', Qt::SkipEmptyParts)},
            });
            // "channel notes AB12,CD34" saves the name "notes" with two sync targets; without a
            // list the targets stay empty, because empty parts are skipped. The name is a single
            // word here. No id back from save() is reported as a missing name.
            reply(id ? u"ok channel "_s + QString::number(*id) : u"error channel needs a name"_s);
        } else if (command == u"select" || command == u"announce" || command == u"delete") {
            // The whole rest is the name, so channels whose names contain spaces can be reached
            // too.
            const auto channel = chat.findChannelNamed(rest);
            if (!channel) {
                reply(u"error no channel named "_s + rest);
                return;
            }
            if (command == u"select")
                m_selected = channel->id;
            else if (command == u"announce")
                channels.announce(channel->id);
            else
                channels.remove(channel->id);
            reply(u"ok "_s + command + u' ' + QString::number(channel->id));
        } else if (command == u"text") {
            // With no channel at all, currentChannel() passes -1. A negative result means that no
            // message was stored.
            const std::int64_t id = m_stores.send->sendText(currentChannel(), rest);
            reply(id < 0 ? u"error nothing stored"_s : u"ok text "_s + QString::number(id));
        } else if (command == u"file") {
            // The whole rest is one path, so it may contain spaces; the answer gives the number of
            // files stored, not a message id.
            const int stored = m_stores.send->sendFiles(currentChannel(), {rest});
            reply(stored == 0 ? u"error no such file"_s : u"ok file "_s + QString::number(stored));
        } else if (command == u"deliveries") {
            // One "device:state:delivered-at:attempts" per device the message is meant for, in sending order.
            QStringList rows;
            // Text that is not a number is converted to id 0 rather than rejected.
            for (const data::Delivery &d : m_stores.messageActions->deliveries(rest.toLongLong())) {
                // A device still waiting for its first attempt reads "AB12:queued:-:0"; the dash
                // keeps the field in place while there is no delivery time.
                rows.append(d.device + u':' + deliveryStateName(d.state) + u':'
                    + (d.deliveredAtMs ? QString::number(*d.deliveredAtMs) : u"-"_s) + u':'
                    + QString::number(d.attempts));
            }
            reply(u"ok deliveries "_s + rows.join(u' '));
        } else if (command == u"automation") {
            // The channel dialog's "Automation" switch: the local interface runs while some channel has it on.
            const QString name = rest.section(u' ', 0, -2);
            // The last word is the switch and all before it the name: "automation my notes on"
            // gives "my notes" and "on".
            const QString state = rest.section(u' ', -1);
            const auto channel = chat.findChannelNamed(name);
            // An unknown channel and a wrong switch word get the same usage answer.
            if (!channel || (state != u"on" && state != u"off")) {
                reply(u"error usage: automation <name> on|off"_s);
                return;
            }
            // The save takes a full set of options, so the present ones are copied along; a field
            // left out of the initializer would go in with its default value. Only publicApi takes
            // a new value.
            channels.save({.id = channel->id,
                .name = channel->name,
                .options = {.avatarPath = channel->avatarPath,
                    .publicApi = state == u"on",
                    .retention = channel->retentionKind,
                    .retentionValue = channel->retentionValue,
                    .syncTargets = channel->syncTargets}});
            reply(u"ok automation "_s + QString::number(channel->id) + u' ' + state);
        } else if (command == u"watch") {
            // The channel name is one word here, since all that follows it is the folder, which
            // may contain spaces.
            const auto channel = chat.findChannelNamed(rest.section(u' ', 0, 0));
            if (!channel) {
                reply(u"error no channel named "_s + rest.section(u' ', 0, 0));
                return;
            }
            const std::int64_t rule = m_stores.watchers->createWatchRule(channel->id, rest.section(u' ', 1));
            // This id is what "unwatch" expects and what "rules" puts first in each entry.
            reply(u"ok watch "_s + QString::number(rule));
        } else if (command == u"unwatch") {
            // The answer repeats the given text and does not tell whether such a rule existed.
            m_stores.watchers->deleteRule(rest.toLongLong());
            reply(u"ok unwatch "_s + rest);
        } else if (command == u"rules") {
            QStringList rows;
            for (const state::AutomationRule &rule : m_stores.watchers->rules())
                rows.append(QString::number(rule.id) + u':' + QString::number(rule.channelId) + u':' + rule.rootPath);
            reply(u"ok rules "_s + rows.join(u' '));
        } else if (command == u"api") {
            // The port is empty while the interface is not running; that is a valid state, so it
            // is answered with "ok".
            const auto port = m_stores.api->port();
            reply(port ? u"ok api "_s + QString::number(*port) + u' ' + m_stores.api->apiFilePath()
                       : u"ok api stopped"_s);
        } else if (command == u"api-requests") {
            QStringList rows;
            // Listed as source@channel, whereas "api-allow" and "api-deny" expect the two
            // separated by a space.
            for (const state::AutomationAuthRequest &request : m_stores.api->pendingAuthRequests())
                rows.append(request.source + u'@' + QString::number(request.channelId));
            reply(u"ok api-requests "_s + rows.join(u' '));
        } else if (command == u"api-allow" || command == u"api-deny") {
            // The named request, or the oldest one.
            std::optional<state::AutomationAuthRequest> chosen;
            for (const state::AutomationAuthRequest &request : m_stores.api->pendingAuthRequests()) {
                // An empty rest matches the first request. Otherwise the last word is the channel
                // id and the words before it the source: "api-allow my script 7" looks for "my
                // script" and 7. Ids are compared as text, so "07" does not match.
                if (rest.isEmpty()
                    || (request.source == rest.section(u' ', 0, -2)
                        && QString::number(request.channelId) == rest.section(u' ', -1))) {
                    // Copied out of the list, so it is still usable after the loop's list is gone
                    // and for the answer after resolveAuth().
                    chosen = request;
                    break;
                }
            }
            if (!chosen) {
                reply(u"error no such permission request"_s);
                return;
            }
            m_stores.api->resolveAuth(*chosen, command == u"api-allow");
            reply(u"ok "_s + command + u' ' + chosen->source + u' ' + QString::number(chosen->channelId));
        } else if (command == u"quit") {
            // Answered first, while the program is still running; quit() only asks the event loop
            // to end, and this method still returns normally.
            reply(u"ok quit"_s);
            QCoreApplication::quit();
        } else {
            reply(u"error unknown command; "_s + help);
        }
    } catch (const std::exception &error) {
        // A command that throws still gets its one answer line, so a waiting script is not left
        // hanging and the console goes on with the next line.
        reply(u"error "_s + QString::fromUtf8(error.what()));
    }
}

} // namespace kivo::app
