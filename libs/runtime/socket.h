// Blocking IPv4 TCP helpers of the receiver runtime. Sockets are file
// descriptors; -1 is "no socket". No helper ever raises SIGPIPE in the host.
#pragma once

#include <atomic>
#include <cstdint>

#include "libs/runtime/mfname.h"

namespace MF_NAMESPACE {

// A listening TCP socket on every local address at `port` (backlog 10, keep-alive
// on); -1 when binding or listening fails.
[[nodiscard]] int ListenOnPort(uint16_t port);
// Binds an existing socket to every local address at `port`; 0 or -1.
[[nodiscard]] int BindToPort(int socket, uint16_t port);
// Connects with at most ten attempts of one second each; a refused attempt also
// waits out its second. -1 at once when `abort` is set before an attempt.
[[nodiscard]] int SocketConnect(const char* host, uint16_t port, const std::atomic<bool>* abort);
// Dotted IPv4 address of `host`, malloc'ed for the caller to free; null when it
// does not resolve.
[[nodiscard]] char* ResolveHostAddress(const char* host);
// Reads up to `size` bytes, waiting at most `timeoutMs` for each chunk (negative:
// without limit). Returns the bytes received when the peer closes, an error
// occurs or the wait times out; -1 for socket -1.
[[nodiscard]] int SocketReceive(int socket, int timeoutMs, uint8_t* buffer, int size);
// 0 when every byte was sent; -1 on an error or when the whole message has not
// gone out within 4 seconds.
[[nodiscard]] int SocketSendAll(int socket, const void* data, int length);

// Only the sender's address (IPv4, network order) may talk to a stream.
constexpr int kForeignPeer = -2;
// Accepts one connection on `listener` (TCP_NODELAY and SO_KEEPALIVE on); one
// from another address than `peer` is closed at once and kForeignPeer
// returned; -1 when accept fails.
[[nodiscard]] int AcceptFrom(int listener, uint32_t peer);
// Receives one datagram without waiting; one from another address than `peer`
// is dropped and kForeignPeer returned; -1 on an error.
[[nodiscard]] int ReceiveDatagramFrom(int socket, uint32_t peer, uint8_t* buffer, int size);

// Writes the host name into `hostName` (255 bytes) and the computer's IPv4
// address into `address` (22 bytes): an address of the default route's
// interface, else of any other non-loopback interface. Never a loopback
// address, which is what the host name resolves to on many installs. Returns 0
// (also when there is no such address: then `address` is left as it was), -1
// when the host name or the interface list cannot be read.
[[nodiscard]] int GetLocalIPv4Address(char* address, char* hostName);

// The hardware address of the first non-loopback interface (in name order),
// as the platform's sequential UUIDs would carry it; false when there is none.
[[nodiscard]] bool ReadInterfaceAddress(uint8_t out[6]);

// A server's listening IPv4 socket on every local address at `port`
// (SO_REUSEADDR, backlog 10); -1 when a step fails, logged with the port.
[[nodiscard]] int CreateServerSocket(int port);

// Shuts `s` down both ways, closes it and sets it to -1; nothing for -1.
void CloseSocket(int& s);

} // namespace MF_NAMESPACE
