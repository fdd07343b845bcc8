#pragma once
// Winsock-shaped calls on connected stream sockets, for the local web shell's
// own connection handling: WSAPoll over many sockets, recv (with MSG_PEEK),
// send, shutdown, closesocket, the peer's address, and a connected pair that
// wakes a poll from another thread. A SOCKET here is the host descriptor that
// the HTTP library hands over.
#include <cstddef>
#include <string>

namespace win {

using SOCKET = int;
inline constexpr SOCKET kInvalidSocket = -1;

// WSAPOLLFD and its flags, with Winsock's values.
struct WSAPOLLFD {
  SOCKET fd = kInvalidSocket;
  short events = 0;
  short revents = 0;
};
inline constexpr short kPollRdNorm = 0x0100;
inline constexpr short kPollWrNorm = 0x0010;
inline constexpr short kPollErr = 0x0001;
inline constexpr short kPollHup = 0x0002;
inline constexpr short kPollNval = 0x0004;

inline constexpr int kMsgPeek = 0x2;
inline constexpr int kSdSend = 1;
inline constexpr int kSdBoth = 2;

// Ready sockets, 0 on timeout (an interrupted wait counts as a timeout), -1
// on failure. timeout_ms < 0 waits without limit.
int WSAPoll(WSAPOLLFD* fds, std::size_t n, int timeout_ms);
// Bytes read, 0 at the peer's end, -1 on failure.
int recv(SOCKET s, char* buf, int len, int flags = 0);
// Bytes sent, -1 on failure; a closed peer never raises a signal.
int send(SOCKET s, const char* buf, int len);
int shutdown(SOCKET s, int how);
// listen again on a bound socket: a longer queue of connections not yet accepted.
int listen(SOCKET s, int backlog);
int closesocket(SOCKET s);
// setsockopt TCP_NODELAY: each send leaves at once. A reply's header block and
// its body are separate sends; with Nagle's wait the second one sat until the
// peer's delayed acknowledgement (40 ms on loopback).
bool tcp_nodelay(SOCKET s);
// closesocket after SO_LINGER {on, 0}: the host resets the connection at once,
// with no closing handshake and no TIME_WAIT left behind.
int close_abortive(SOCKET s);
// getpeername / getsockname as text and port; false when unknown.
bool socket_address(SOCKET s, bool local, std::string& ip, int& port);
// Two connected sockets (one end wakes a WSAPoll on the other).
bool socket_pair(SOCKET par[2]);
// A blocking TCP connection to 127.0.0.1:puerto; kInvalidSocket on failure.
SOCKET connect_loopback(int puerto);

}  // namespace win
