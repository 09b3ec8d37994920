#pragma once

// The values the Chat scope hands to QML: typed, so that QML reads named properties that the QML tools can check,
// never maps. An unknown id gives a value whose `valid` is false.

#include "state/actions/MessageActions.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace kivo::ui {

// What opening a message did: QML reads OpenAction.Image and the others.
namespace OpenAction {
Q_NAMESPACE
QML_ELEMENT
enum Value {
    // Nothing to open: a text, a voice clip (it plays in place) or a file not on this disk.
    None,
    Image,
    Text,
    // Already handed to the system's own application.
    System,
    // An offered file not fetched yet: its download has started, or waits for the offering device.
    Download,
};
Q_ENUM_NS(Value)
} // namespace OpenAction

class ChannelInfo {
    Q_GADGET
    QML_VALUE_TYPE(channelInfo)
    Q_PROPERTY(bool valid MEMBER valid CONSTANT)
    Q_PROPERTY(double id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString avatarPath MEMBER avatarPath CONSTANT)
    // "none", "byAgeDays" or "byCount".
    Q_PROPERTY(QString retentionKind MEMBER retentionKind CONSTANT)
    // The retention value as the channel dialog's field shows it; empty without one.
    Q_PROPERTY(QString retentionValue MEMBER retentionValue CONSTANT)
    Q_PROPERTY(bool publicApi MEMBER publicApi CONSTANT)
    Q_PROPERTY(bool syncEnabled MEMBER syncEnabled CONSTANT)
    Q_PROPERTY(QStringList syncTargets MEMBER syncTargets CONSTANT)

public:
    bool valid = false;
    double id = -1;
    QString name;
    QString avatarPath;
    QString retentionKind = QStringLiteral("none");
    QString retentionValue;
    bool publicApi = false;
    bool syncEnabled = false;
    QStringList syncTargets;
};

class MessageInfo {
    Q_GADGET
    QML_VALUE_TYPE(messageInfo)
    Q_PROPERTY(bool valid MEMBER valid CONSTANT)
    Q_PROPERTY(double id MEMBER id CONSTANT)
    Q_PROPERTY(QString kind MEMBER kind CONSTANT)
    Q_PROPERTY(QString body MEMBER body CONSTANT)
    Q_PROPERTY(QString note MEMBER note CONSTANT)
    Q_PROPERTY(bool hasNote MEMBER hasNote CONSTANT)
    Q_PROPERTY(bool outgoing MEMBER outgoing CONSTANT)
    Q_PROPERTY(QString peer MEMBER peer CONSTANT)
    Q_PROPERTY(bool burnAfterRead MEMBER burnAfterRead CONSTANT)
    Q_PROPERTY(bool isFavorite MEMBER isFavorite CONSTANT)
    Q_PROPERTY(double createdAtMs MEMBER createdAtMs CONSTANT)

public:
    bool valid = false;
    double id = -1;
    QString kind;
    QString body;
    QString note;
    bool hasNote = false;
    bool outgoing = false;
    QString peer;
    bool burnAfterRead = false;
    bool isFavorite = false;
    double createdAtMs = 0;
};

// Where one message stands with one of the devices it is meant for.
class DeliveryInfo {
    Q_GADGET
    QML_VALUE_TYPE(deliveryInfo)
    Q_PROPERTY(double deliveryId MEMBER deliveryId CONSTANT)
    // The paired device's name, as the devices panel shows it.
    Q_PROPERTY(QString device MEMBER device CONSTANT)
    // "waiting", "delivered" or "failed".
    Q_PROPERTY(QString state MEMBER state CONSTANT)
    // When it arrived; 0 while it has not.
    Q_PROPERTY(double deliveredAtMs MEMBER deliveredAtMs CONSTANT)
    // Why the last attempt failed; empty when none did.
    Q_PROPERTY(QString error MEMBER error CONSTANT)

public:
    double deliveryId = -1;
    QString device;
    QString state;
    double deliveredAtMs = 0;
    QString error;
};

// The rows a message's action menu offers.
class MessageMenuInfo : public state::MessageMenu {
    Q_GADGET
    QML_VALUE_TYPE(messageMenu)
    Q_PROPERTY(bool copy MEMBER copy CONSTANT)
    Q_PROPERTY(bool exportImage MEMBER exportImage CONSTANT)
    Q_PROPERTY(bool save MEMBER save CONSTANT)
    Q_PROPERTY(QString localPath MEMBER localPath CONSTANT)
    Q_PROPERTY(bool isFavorite MEMBER isFavorite CONSTANT)
    Q_PROPERTY(bool hasNote MEMBER hasNote CONSTANT)
    Q_PROPERTY(bool valid MEMBER valid CONSTANT)

public:
    bool valid = false;
};

class OpeningInfo {
    Q_GADGET
    QML_VALUE_TYPE(opening)
    Q_PROPERTY(kivo::ui::OpenAction::Value action MEMBER action CONSTANT)
    Q_PROPERTY(QString path MEMBER path CONSTANT)

public:
    OpenAction::Value action = OpenAction::None;
    QString path;
};

} // namespace kivo::ui
