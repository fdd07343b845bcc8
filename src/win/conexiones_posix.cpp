#include "win/conexiones.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace win {
namespace {

short a_host(short e) {
  short r = 0;
  if (e & kPollRdNorm) r |= POLLIN;
  if (e & kPollWrNorm) r |= POLLOUT;
  return r;
}

short de_host(short e) {
  short r = 0;
  if (e & POLLIN) r |= kPollRdNorm;
  if (e & POLLOUT) r |= kPollWrNorm;
  if (e & POLLERR) r |= kPollErr;
  if (e & POLLHUP) r |= kPollHup;
  if (e & POLLNVAL) r |= kPollNval;
  return r;
}

}  // namespace

int WSAPoll(WSAPOLLFD* fds, std::size_t n, int timeout_ms) {
  std::vector<pollfd> p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = {fds[i].fd, a_host(fds[i].events), 0};
  int r = ::poll(p.data(), p.size(), timeout_ms);
  if (r < 0) return errno == EINTR ? 0 : -1;
  for (std::size_t i = 0; i < n; ++i) fds[i].revents = de_host(p[i].revents);
  return r;
}

int recv(SOCKET s, char* buf, int len, int flags) {
  for (;;) {
    ssize_t n = ::recv(s, buf, static_cast<std::size_t>(len), (flags & kMsgPeek) ? MSG_PEEK : 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<int>(n);
  }
}

int send(SOCKET s, const char* buf, int len) {
  for (;;) {
    ssize_t n = ::send(s, buf, static_cast<std::size_t>(len), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<int>(n);
  }
}

int shutdown(SOCKET s, int how) { return ::shutdown(s, how == kSdBoth ? SHUT_RDWR : how); }

int closesocket(SOCKET s) { return ::close(s); }

int listen(SOCKET s, int backlog) { return ::listen(s, backlog); }

int close_abortive(SOCKET s) {
  const linger l{1, 0};
  ::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  return ::close(s);
}

bool tcp_nodelay(SOCKET s) {
  const int si = 1;
  return ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &si, sizeof si) == 0;
}

bool socket_address(SOCKET s, bool local, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t l = sizeof a;
  int r = local ? ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l)
                : ::getpeername(s, reinterpret_cast<sockaddr*>(&a), &l);
  if (r != 0) return false;
  char texto[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
    ::inet_ntop(AF_INET, &v4->sin_addr, texto, sizeof texto);
    port = ntohs(v4->sin_port);
  } else if (a.ss_family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, texto, sizeof texto);
    port = ntohs(v6->sin6_port);
  } else {
    return false;
  }
  ip = texto;
  return true;
}

bool socket_pair(SOCKET par[2]) { return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, par) == 0; }

SOCKET connect_loopback(int puerto) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return kInvalidSocket;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(puerto));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return kInvalidSocket;
  }
  return s;
}

}  // namespace win
