/*
 * Offers QML the first queued pair request that is not already being answered. Accepting hides a
 * request in m_answering and launches allow(), which awaits the controller and then unhides it;
 * declining goes straight to the controller.
 */
#include "PairingScope.h"

#include "tasks/Tasks.h"

#include <QScopeGuard>

namespace kivo::ui {

PairingScope::PairingScope(state::PairingController &pairing, QObject *parent) : QObject(parent), m_pairing(pairing)
{
    connect(&m_pairing, &state::PairingController::changed, this, &PairingScope::changed);
}

PairRequestInfo PairingScope::current() const
{
    for (const state::PairRequest &request : m_pairing.requests()) {
        if (!m_answering.contains(request))
            return {request};
    }
    return {};
}

void PairingScope::accept(const PairRequestInfo &request)
{
    if (!request.request)
        return;
    m_answering.append(*request.request);
    Q_EMIT changed();
    kivo::launch(allow(*request.request), state::lcPairing(), "allowing a pair request");
}

QCoro::Task<> PairingScope::allow(state::PairRequest request)
{
    // Runs however the coroutine ends, by return or by exception, so a request that is still
    // queued afterwards shows again.
    const auto answered = qScopeGuard([this, request] {
        m_answering.removeOne(request);
        Q_EMIT changed();
    });
    co_await kivo::within(this, m_pairing.accept(request));
}

void PairingScope::decline(const PairRequestInfo &request)
{
    if (request.request)
        m_pairing.decline(*request.request);
}

} // namespace kivo::ui
