// The key-exchange component: it owns a set of request targets on the control
// connection, hands a socket its four control-channel values when its exchange
// completes there, and turns a stream's 72-byte encrypted key into the 16-byte
// stream key K0. Real senders use a proprietary exchange, so the shipped
// component refuses: no target is its own and no stream key is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvanti::pelorus::sdk {

class SubConnectionParam;
struct PelorusRequest;

class PelorusKeyExchange {
public:
    virtual ~PelorusKeyExchange() = default;

    // True for the request targets this component answers.
    virtual bool OwnsTarget(const char* target) const = 0;
    // Runs on the socket's receive thread. Answers through
    // stream.SendAnswer; keys go to stream.SetControlKeys. 0, or -1 to close.
    virtual int HandleRequest(SubConnectionParam& stream, const PelorusRequest& request) = 0;
    // K0 from the stream's encrypted key, with the state of this socket's
    // exchange; false when there is none.
    virtual bool StreamKey(SubConnectionParam& stream, const uint8_t* encryptedKey, size_t length,
                           uint8_t key[16]) = 0;
    // The socket ends: forget what was kept for it.
    virtual void ReleaseSession(SubConnectionParam& stream) = 0;
};

// The component the library ships.
class PelorusRefusingKeyExchange final : public PelorusKeyExchange {
public:
    bool OwnsTarget(const char* target) const override;
    int HandleRequest(SubConnectionParam& stream, const PelorusRequest& request) override;
    bool StreamKey(SubConnectionParam& stream, const uint8_t* encryptedKey, size_t length, uint8_t key[16]) override;
    void ReleaseSession(SubConnectionParam& stream) override;
};

// The process-wide component (the refusing one unless replaced). Replace it
// only while no server runs.
PelorusKeyExchange& KeyExchange();
void SetKeyExchange(std::unique_ptr<PelorusKeyExchange> component);

} // namespace orvanti::pelorus::sdk
