#pragma once
// Running an outside tool from a test: what a shell command printed.
#include <stdio.h>

#include <string>

namespace externo {

// Everything the command wrote on its output (add " 2>&1" for its errors too).
inline std::string salida_entera(const std::string& orden) {
  std::string r;
  if (FILE* p = ::popen(orden.c_str(), "r")) {
    char b[4096];
    while (std::size_t n = std::fread(b, 1, sizeof b, p)) r.append(b, n);
    ::pclose(p);
  }
  return r;
}

// The same without the trailing line ends and blanks.
inline std::string salida(const std::string& orden) {
  std::string r = salida_entera(orden);
  while (!r.empty() && (r.back() == '\n' || r.back() == ' ')) r.pop_back();
  return r;
}

}  // namespace externo
