#pragma once
// A raw connection to a loopback server, for clients no library would be:
// slow, never reading, or announcing a body they never send.
#include <chrono>
#include <string>

#include "win/conexiones.h"

namespace externo {

struct Crudo {
  win::SOCKET s;
  explicit Crudo(int puerto) : s(win::connect_loopback(puerto)) {}
  ~Crudo() {
    if (s != win::kInvalidSocket) win::closesocket(s);
  }
  Crudo(const Crudo&) = delete;
  Crudo& operator=(const Crudo&) = delete;
  bool enviar(const std::string& t) const {
    return win::send(s, t.data(), static_cast<int>(t.size())) == static_cast<int>(t.size());
  }
  // What arrives within `espera`: the first header block, or up to the
  // peer's end ("<fin>" then marks it).
  std::string recibir(std::chrono::milliseconds espera, bool hasta_el_fin = false) const {
    std::string r;
    const auto fin = std::chrono::steady_clock::now() + espera;
    for (;;) {
      auto quedan = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
      if (quedan.count() <= 0) break;
      win::WSAPOLLFD f{s, win::kPollRdNorm, 0};
      if (win::WSAPoll(&f, 1, static_cast<int>(quedan.count())) <= 0) break;
      char b[65536];
      int n = win::recv(s, b, sizeof b);
      if (n <= 0) {
        r += "<fin>";
        break;
      }
      r.append(b, static_cast<std::size_t>(n));
      if (!hasta_el_fin && r.find("\r\n\r\n") != std::string::npos) break;
    }
    return r;
  }
};

inline std::string cabecera_host(int puerto) { return "Host: 127.0.0.1:" + std::to_string(puerto) + "\r\n"; }

}  // namespace externo
