#pragma once

// The values and models the Devices and Pairing scopes hand to QML, made known to QML the way ChatTypes.h and
// ModelTypes.h do it: typed, so that the QML tools can check what screens ask of them.

#include "models/NearbyDeviceModel.h"
#include "state/link/PairingController.h"

#include <QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kivo::ui {

struct NearbyDeviceModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ui::NearbyDeviceModel)
    QML_ANONYMOUS
};

// A pair request waiting for the user, or none (hasRequest false). The prompt hands the value it showed back to
// Pairing.accept or Pairing.decline whole: the answer concerns exactly that request, even when the same device
// has asked again meanwhile.
class PairRequestInfo {
    Q_GADGET
    QML_VALUE_TYPE(pairRequest)
    Q_PROPERTY(bool hasRequest READ hasRequest CONSTANT)
    // The requester's fingerprint.
    Q_PROPERTY(QString from READ from CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    // "123 456", the code the requester shows its user.
    Q_PROPERTY(QString verificationCode READ verificationCode CONSTANT)

public:
    bool hasRequest() const { return request.has_value(); }
    QString from() const { return request ? request->from : QString(); }
    QString name() const { return request ? request->name : QString(); }
    QString verificationCode() const { return request ? request->verificationCode : QString(); }

    std::optional<state::PairRequest> request;
};

} // namespace kivo::ui
