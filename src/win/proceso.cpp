#include "win/proceso.h"

#include <string>

namespace win {

// What both sides share: a pipe's move, reading it to its end, and text.

Tuberia& Tuberia::operator=(Tuberia&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

Resultado<std::string> Tuberia::read_to_end(std::size_t tope) {
  std::string todo;
  char bloque[65536];
  for (;;) {
    auto n = ReadFile(bloque, sizeof bloque);
    if (!n) return Resultado<std::string>::fallo(n.error());
    if (*n == 0) return todo;
    todo.append(bloque, *n);
    if (todo.size() > tope) return todo;
  }
}

std::string utf8_lossy(std::string_view bytes) { return WideCharToMultiByte(MultiByteToWideChar(bytes)); }

std::vector<std::string> split_windows_arguments(std::string_view linea) {
  std::vector<std::string> args;
  std::size_t i = 0;
  const std::size_t n = linea.size();
  auto blanco = [](char c) { return c == ' ' || c == '\t'; };
  for (;;) {
    while (i < n && blanco(linea[i])) ++i;
    if (i >= n) return args;
    std::string arg;
    bool entre_comillas = false;
    while (i < n && (entre_comillas || !blanco(linea[i]))) {
      if (linea[i] == '\\') {
        std::size_t barras = 0;
        while (i < n && linea[i] == '\\') ++barras, ++i;
        if (i < n && linea[i] == '"') {
          arg.append(barras / 2, '\\');
          if (barras % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(barras, '\\');
        }
      } else if (linea[i] == '"') {
        if (entre_comillas && i + 1 < n && linea[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          entre_comillas = !entre_comillas;
          ++i;
        }
      } else {
        arg += linea[i++];
      }
    }
    args.push_back(std::move(arg));
  }
}

}  // namespace win
