#pragma once

#include "DeviceTypes.h"
#include "ProvidedSingleton.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kivo::state {
class PairingController;
}

namespace kivo::ui {

// The pair requests waiting for this device's user, one at a time, oldest first, for the prompt over the window.
class PairingScope : public QObject, public ProvidedSingleton<PairingScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(Pairing)
    QML_SINGLETON

    // The oldest request not answered yet; hasRequest is false when none waits.
    Q_PROPERTY(kivo::ui::PairRequestInfo current READ current NOTIFY changed)

public:
    explicit PairingScope(state::PairingController &pairing, QObject *parent = nullptr);

    PairRequestInfo current() const;

    // Pairs with the requester of exactly this request; it leaves `current` at once, while the pairing is stored.
    Q_INVOKABLE void accept(const kivo::ui::PairRequestInfo &request);
    // Forgets the request; the requester is told nothing.
    Q_INVOKABLE void decline(const kivo::ui::PairRequestInfo &request);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> allow(state::PairRequest request);

    state::PairingController &m_pairing;
    // Requests allowed whose pairing is still being stored: the controller keeps them queued till then.
    QList<state::PairRequest> m_answering;
};

} // namespace kivo::ui
