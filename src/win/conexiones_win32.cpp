#include "win/conexiones.h"

// After windows.h (interno_win32.h, lean: without the old winsock.h).
#include "win/interno_win32.h"
#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

namespace win {

namespace {

// Winsock wants its start once per process before any socket call.
void arrancar() {
  static const bool listo = [] {
    WSADATA d{};
    return ::WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }();
  (void)listo;
}

// kNinguno's value: its macro would name this namespace's SOCKET here.
constexpr ::SOCKET kNinguno = ~::SOCKET{0};

// Socket handles are kernel handles: 32 significant bits, as descriptors hold them.
::SOCKET s_de(SOCKET s) { return static_cast<::SOCKET>(static_cast<unsigned int>(s)); }
SOCKET de_s(::SOCKET s) { return s == kNinguno ? kInvalidSocket : static_cast<SOCKET>(s); }

}  // namespace

int WSAPoll(WSAPOLLFD* fds, std::size_t n, int timeout_ms) {
  arrancar();
  std::vector<::WSAPOLLFD> p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = {s_de(fds[i].fd), fds[i].events, 0};
  const int r = ::WSAPoll(p.data(), static_cast<ULONG>(p.size()), timeout_ms < 0 ? -1 : timeout_ms);
  if (r < 0) return ::WSAGetLastError() == WSAEINTR ? 0 : -1;
  for (std::size_t i = 0; i < n; ++i) fds[i].revents = p[i].revents;
  return r;
}

int recv(SOCKET s, char* buf, int len, int flags) { return ::recv(s_de(s), buf, len, flags & kMsgPeek); }

// Winsock raises no signal at a closed peer: a plain send is the same.
int send(SOCKET s, const char* buf, int len) { return ::send(s_de(s), buf, len, 0); }

int shutdown(SOCKET s, int how) { return ::shutdown(s_de(s), how); }

int closesocket(SOCKET s) { return ::closesocket(s_de(s)); }

int listen(SOCKET s, int backlog) { return ::listen(s_de(s), backlog); }

int close_abortive(SOCKET s) {
  const ::linger l{1, 0};
  ::setsockopt(s_de(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  return ::closesocket(s_de(s));
}

bool tcp_nodelay(SOCKET s) {
  const BOOL si = TRUE;
  return ::setsockopt(s_de(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&si), sizeof si) == 0;
}

bool socket_address(SOCKET s, bool local, std::string& ip, int& port) {
  arrancar();
  sockaddr_storage a{};
  int l = sizeof a;
  const int r = local ? ::getsockname(s_de(s), reinterpret_cast<sockaddr*>(&a), &l)
                      : ::getpeername(s_de(s), reinterpret_cast<sockaddr*>(&a), &l);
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

SOCKET connect_loopback(int puerto) {
  arrancar();
  ::SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == kNinguno) return kInvalidSocket;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(puerto));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::closesocket(s);
    return kInvalidSocket;
  }
  return de_s(s);
}

// Windows has no socketpair: two ends of one loopback connection, the
// listener closed once the one connection is taken.
bool socket_pair(SOCKET par[2]) {
  arrancar();
  ::SOCKET escucha = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (escucha == kNinguno) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int l = sizeof a;
  if (::bind(escucha, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(escucha, 1) != 0 ||
      ::getsockname(escucha, reinterpret_cast<sockaddr*>(&a), &l) != 0) {
    ::closesocket(escucha);
    return false;
  }
  const SOCKET uno = connect_loopback(ntohs(a.sin_port));
  ::SOCKET otro = uno == kInvalidSocket ? kNinguno : ::accept(escucha, nullptr, nullptr);
  ::closesocket(escucha);
  if (otro == kNinguno) {
    if (uno != kInvalidSocket) ::closesocket(s_de(uno));
    return false;
  }
  // Only our own end may be the peer: a stranger that connected first is refused.
  std::string ip_uno, ip_otro;
  int p_uno = 0, p_otro = 0;
  if (!socket_address(uno, true, ip_uno, p_uno) || !socket_address(de_s(otro), false, ip_otro, p_otro) ||
      p_uno != p_otro) {
    ::closesocket(s_de(uno));
    ::closesocket(otro);
    return false;
  }
  par[0] = uno;
  par[1] = de_s(otro);
  return true;
}

}  // namespace win
