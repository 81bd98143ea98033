// The server's advertisement of its AirPlay and RAOP services.
#include <cstring>

#include "libs/airplay/PelorusPairing.h"
#include "libs/airplay/RzPelorusServer.h"
#include "libs/runtime/log.h"

// Lines of the advertisement carry the server's source name.
#define ADVERTISE_LOG()                                                                                      \
    ::MF_NAMESPACE::MF_NAME(Log)("RzPelorusServer", __LINE__, ::MF_NAMESPACE::MF_NAME(Log)::kLevel).stream() \
        << ::MF_NAMESPACE::QualifiedFunctionName(__PRETTY_FUNCTION__) << ": "

namespace orvanti::pelorus::sdk {

namespace {

// Returns empty text when the pairing context reports a failure; the TXT sets are then built with
// an empty key.
std::string PublicKey()
{
    PairingContext context;
    char text[65];
    if (context.PublicKeyText(text) != 0)
        return std::string();
    return text;
}

} // namespace

// Takes down the current registration, then registers AirPlay before RAOP on one back-end. It
// holds advertiseLock_ throughout, so a caller must not hold it. A failing step returns -1 at
// once, and the later steps do not run.
int RzPelorusServer::Advertise(const char* name)
{
    std::lock_guard<std::mutex> lock(advertiseLock_);
    // Set before anything can fail, so that RenewAdvertisement tries again after a failed attempt.
    advertised_ = true;
    // Read once, so both services go to the same back-end even if the setting changes meanwhile.
    const bool own = ownResponder;
    // Both back-ends withdraw: a new Init may have switched between them.
    WithdrawLocked();
    if (own && responder_.init() != 0)
        return -1;
    // With a non-zero featureSet the TXT sets are built once and kept; with zero they are built
    // again on each call.
    if (!txtBuilt_ || featureSet == 0) {
        const bool full = featureSet != 0;
        const std::string key = PublicKey();
        BuildAirplayTxtSet(full, deviceIdText_, key, TxtPiSetting(), airplayTxt_);
        BuildRaopTxtSet(full, key, raopTxt_);
        txtBuilt_ = true;
    }
    // Kept outside the cached part, so a new password type shows in the next advertisement. Only
    // the fixed type gives "1"; PIN gives "0", like none.
    airplayTxt_["pw"] = passwordType_ == ENUM_INTERFACE_PASSWORD_FIXED ? "1" : "0";
    receiverName_ = CutUtf8(name ? name : "", kReceiverNameLimit);

    const int port = mainPort;
    const std::string airplay = AirplayInstanceName(receiverName_);
    int result = own ? responder_.addService(airplay, "_airplay._tcp.local", static_cast<uint16_t>(port), airplayTxt_)
                     : bonjour_.advertiseAirplayService(airplay.c_str(), port, airplayTxt_);
    if (result != 0) {
        ADVERTISE_LOG() << "advertiseAirplayService failed with: " << result;
        return -1;
    }
    const std::string raop = RaopInstanceName(deviceId_, receiverName_);
    result = own ? responder_.addService(raop, "_raop._tcp.local", static_cast<uint16_t>(port), raopTxt_)
                 : bonjour_.advertiseRAOPService(raop.c_str(), port, raopTxt_);
    if (result != 0) {
        ADVERTISE_LOG() << "advertiseRAOPService failed with: " << result;
        return -1;
    }
    // The responder thread starts last, when both services and the host name are already set.
    if (own) {
        responder_.setHostName(airplayTxt_["deviceid"]);
        if (responder_.start() != 0) {
            ADVERTISE_LOG() << "responder thread creation failure";
            return -1;
        }
    }
    return 0;
}

// Keeps receiverName_, so ResumeBroadcast can register the same name again; the flag holds off
// RenewAdvertisement.
int RzPelorusServer::StopBroadcast()
{
    std::lock_guard<std::mutex> lock(advertiseLock_);
    WithdrawLocked();
    broadcastStopped = true;
    return 0;
}

// The caller must hold advertiseLock_.
void RzPelorusServer::WithdrawLocked()
{
    responder_.stop(); // its thread says goodbye
    // Closed only after stop(), because the goodbye still needs the socket.
    responder_.closeSocket();
    (void)bonjour_.removeAirplayService();
    (void)bonjour_.removeRAOPService();
}

int RzPelorusServer::ResumeBroadcast()
{
    broadcastStopped = false;
    // A copy, since Advertise takes the lock itself and overwrites receiverName_ while using the
    // name.
    const std::string name = ReceiverName();
    return Advertise(name.c_str());
}

std::string RzPelorusServer::ReceiverName()
{
    std::lock_guard<std::mutex> lock(advertiseLock_);
    return receiverName_;
}

PelorusTxtSet RzPelorusServer::AirplayTxtSet()
{
    std::lock_guard<std::mutex> lock(advertiseLock_);
    return airplayTxt_;
}

PelorusTxtSet RzPelorusServer::RaopTxtSet()
{
    std::lock_guard<std::mutex> lock(advertiseLock_);
    return raopTxt_;
}

// `fds` needs room for two entries. Sockets of 0 or below leave no gap: if only RAOP has one, it
// lands in fds[0] and the result is 1.
nfds_t RzPelorusServer::AdvertisementSockets(pollfd* fds)
{
    nfds_t count = 0;
    if (ownResponder)
        return count;
    for (const int s : {bonjour_.airplayServiceSocket(), bonjour_.raopServiceSocket()}) {
        if (s > 0)
            fds[count++] = pollfd{s, POLLIN, 0};
    }
    return count;
}

void RzPelorusServer::ProcessAdvertisement(const pollfd* fds, nfds_t count)
{
    for (nfds_t i = 0; i < count; ++i) {
        if (!(fds[i].revents & POLLIN))
            continue;
        // The registration behind a socket may have changed since the poll;
        // each call checks its own socket again.
        if (fds[i].fd == bonjour_.airplayServiceSocket())
            (void)bonjour_.processAirplayServiceResult();
        else if (fds[i].fd == bonjour_.raopServiceSocket())
            (void)bonjour_.processRAOPServiceResult();
    }
}

void RzPelorusServer::RenewAdvertisement()
{
    const auto now = std::chrono::steady_clock::now();
    // A zero time point means the clock has not started, so the first call only starts it.
    if (renewalPoint_ == std::chrono::steady_clock::time_point{})
        renewalPoint_ = now;
    if (now - renewalPoint_ <= std::chrono::milliseconds(advertiseRenewalMs.load()))
        return;
    // Moved on before the checks below, so a stopped server also waits a whole interval until the
    // next try.
    renewalPoint_ = now;
    std::string name;
    {
        // The name is copied and the lock dropped before Advertise, which locks the same
        // non-recursive mutex and would otherwise deadlock.
        std::lock_guard<std::mutex> lock(advertiseLock_);
        if (!advertised_)
            return;
        name = receiverName_;
    }
    if (!broadcastStopped)
        (void)Advertise(name.c_str());
}

} // namespace orvanti::pelorus::sdk
