/*
 * Holds the one key-exchange component of the process and the default that refuses each request
 * for a stream key. Callers reach the current component through KeyExchange, and SetKeyExchange
 * swaps it.
 */
#include "libs/airplay/PelorusKeyExchange.h"

#include "libs/runtime/log.h"

namespace orvanti::pelorus::sdk {

namespace {

std::unique_ptr<PelorusKeyExchange>& Component()
{
    // Created on first use, which avoids depending on the initialisation order of other static
    // objects.
    static std::unique_ptr<PelorusKeyExchange> component = std::make_unique<PelorusRefusingKeyExchange>();
    return component;
}

} // namespace

bool PelorusRefusingKeyExchange::OwnsTarget(const char* target) const
{
    (void)target;
    return false;
}

int PelorusRefusingKeyExchange::HandleRequest(SubConnectionParam& stream, const PelorusRequest& request)
{
    (void)stream;
    (void)request;
    // Zero keeps the connection open; no answer is sent from here.
    return 0;
}

bool PelorusRefusingKeyExchange::StreamKey(SubConnectionParam& stream, const uint8_t* encryptedKey, size_t length,
                                           uint8_t key[16])
{
    (void)stream;
    (void)encryptedKey;
    (void)length;
    (void)key;
    MF_LOG() << "no stream key: senders that need the proprietary key exchange are not supported";
    return false;
}

void PelorusRefusingKeyExchange::ReleaseSession(SubConnectionParam& stream)
{
    (void)stream;
}

PelorusKeyExchange& KeyExchange()
{
    return *Component();
}

void SetKeyExchange(std::unique_ptr<PelorusKeyExchange> component)
{
    // Null brings the refusing component back, so KeyExchange has an object to return. The old
    // component is destroyed here, which invalidates references obtained earlier.
    Component() = component ? std::move(component) : std::make_unique<PelorusRefusingKeyExchange>();
}

} // namespace orvanti::pelorus::sdk
