#pragma once
// Whether a loopback port can be bound now, on either system: a test that
// needs a fixed port skips itself where another program holds it.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace prueba {

inline bool puerto_libre(int puerto) {
#ifdef _WIN32
  WSADATA wsa;
  if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
#else
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
#endif
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_port = htons(static_cast<unsigned short>(puerto));
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool libre = ::bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0;
#ifdef _WIN32
  ::closesocket(s);
  ::WSACleanup();
#else
  ::close(s);
#endif
  return libre;
}

}  // namespace prueba
