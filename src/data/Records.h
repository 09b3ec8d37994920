#pragma once

// The immutable records that rows are read into, and the enumerations stored by position.

#include "Sqlite.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kivo::data {

enum class MessageKind { text, link, file, media, voice };
enum class ChannelKind { normal, automation };
enum class RetentionKind { none, byAgeDays, byCount };

// An insertion-ordered set of device fingerprints.
using SyncTargets = QStringList;

// Milliseconds since the epoch as a local date-time; a null value stays null.
std::optional<QDateTime> nullableTime(std::optional<std::int64_t> ms);

struct Message {
    std::int64_t id = 0;
    std::int64_t channelId = 0;
    MessageKind kind = MessageKind::text;
    QString body;
    std::optional<QString> note;
    bool outgoing = true;
    std::optional<QString> peer;
    std::optional<QString> peerFingerprint;
    bool burnAfterRead = false;
    bool isFavorite = false;
    // Kept as milliseconds: turning every row of a long thread into a local date-time at load
    // time costs more than the query itself.
    std::int64_t createdAtMs = 0;

    QDateTime createdAt() const { return QDateTime::fromMSecsSinceEpoch(createdAtMs); }
    // The columns MessageReader reads, by position: every statement that makes messages selects exactly these.
    static const char *const columns;
    bool operator==(const Message &) const = default;
};

// Makes the messages of one statement, row after row. A long thread comes from a few senders; their names and
// fingerprints are shared by the rows that repeat them instead of copied into each.
class MessageReader {
public:
    Message read(const Row &row);

private:
    RepeatedText m_peer;
    RepeatedText m_peerFingerprint;
};

struct Channel {
    std::int64_t id = 0;
    QString name;
    std::optional<QString> avatarPath;
    RetentionKind retentionKind = RetentionKind::none;
    std::optional<std::int64_t> retentionValue;
    ChannelKind kind = ChannelKind::normal;
    bool publicApi = false;
    bool syncEnabled = false;
    SyncTargets syncTargets;

    static Channel fromRow(const Row &row);
    bool operator==(const Channel &) const = default;
};

struct Attachment {
    QString fileName;
    std::int64_t sizeBytes = 0;
    std::optional<QString> localPath;
    std::optional<QString> sha256;
    std::optional<QString> remoteId;
    std::optional<QString> remoteToken;
    std::optional<QString> downloadPath;

    // A file a peer offered that has not been downloaded yet.
    bool isPendingOffer() const;
    static Attachment fromRow(const Row &row);
    bool operator==(const Attachment &) const = default;
};

struct PairedDevice {
    std::int64_t id = 0;
    QString name;
    QString fingerprint;
    bool trusted = false;
    bool syncEnabled = false;
    std::optional<QString> holderName;
    std::optional<QString> certSha256;

    static PairedDevice fromRow(const Row &row);
    bool operator==(const PairedDevice &) const = default;
};

struct AutomationRule {
    std::int64_t id = 0;
    std::int64_t channelId = 0;
    QString rootPath;
    QString pattern;
    bool recursive = true;
    std::int64_t maxBytes = 0;
    std::int64_t cooldownMs = 0;
    bool sendSummary = true;
    bool burnAfterRead = false;
    bool enabled = true;

    static AutomationRule fromRow(const Row &row);
    bool operator==(const AutomationRule &) const = default;
};

// Delivery of one outgoing item (a text, a file, a channel announcement) to one device, kept until it arrives.
enum class DeliveryKind { text, file, channel };
// How a file travels: pushed whole, or offered for the device to download.
enum class DeliveryMethod { push, offer };
enum class DeliveryState { queued, inFlight, delivered, failed };

struct Delivery {
    std::int64_t id = 0; // also the sending order
    std::optional<std::int64_t> messageId; // a text or a file
    std::optional<std::int64_t> channelId; // a channel announcement
    QString device; // the receiving device's fingerprint
    QString itemId; // the same for every device and attempt of one item
    DeliveryKind kind = DeliveryKind::text;
    DeliveryMethod method = DeliveryMethod::push;
    QString channelName; // as it was when the item was sent
    DeliveryState state = DeliveryState::queued;
    int attempts = 0;
    std::optional<QString> lastError;
    std::int64_t createdAtMs = 0;
    std::int64_t updatedAtMs = 0;
    std::optional<std::int64_t> deliveredAtMs;

    static Delivery fromRow(const Row &row);
    bool operator==(const Delivery &) const = default;
};

// The stored form of sync targets: fingerprints joined by ",".
SyncTargets parseTargets(const std::optional<QString> &text);
QString encodeTargets(const SyncTargets &targets);
// Every non-empty target once, in the given order.
SyncTargets distinctTargets(const QStringList &targets);

// A message's kind from a file name or a text, and whether a file is pushed whole rather than
// offered for download.
MessageKind classifyFileName(const QString &fileName);
MessageKind classifyText(const QString &text);
bool isAutoPushFileName(const QString &fileName);
// Which of Kivo's own viewers shows a file, by its name: pictures and plain-text formats.
bool isImagePath(const QString &path);
bool isTextPreviewPath(const QString &path);

} // namespace kivo::data

// Every member is relocatable (QString, integers, std::optional of those), so lists of records
// grow by moving memory instead of constructing and destroying each element: loading a long
// thread spends noticeably less time growing its list.
Q_DECLARE_TYPEINFO(kivo::data::Message, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(kivo::data::Channel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(kivo::data::Attachment, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(kivo::data::PairedDevice, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(kivo::data::AutomationRule, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(kivo::data::Delivery, Q_RELOCATABLE_TYPE);
