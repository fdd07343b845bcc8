// Outputs the user names on the command line, written by the real program
// into what is already at the name: a fifo's reader and a socket's listener
// get the document, a character device stays a device, and a symbolic link is
// replaced by the document without its target being touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "copia_del_programa.h"
#include "mundo.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

using Reloj = std::chrono::steady_clock;

// Everything a descriptor gives until its writer has written and closed, or
// 60 s have gone. A fifo read before any writer came reads as empty, so only
// an end after some bytes is the end.
std::string leer_hasta_el_fin(int fd) {
  std::string r;
  const auto fin = Reloj::now() + std::chrono::seconds(60);
  while (Reloj::now() < fin) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 50);
    char b[65536];
    const ssize_t n = ::read(fd, b, sizeof b);
    if (n > 0) {
      r.append(b, static_cast<std::size_t>(n));
    } else if (n == 0 && !r.empty()) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return r;
}

struct Salidas : prueba::Mundo {};

TEST_F(Salidas, DevicesPipesSocketsAndLinksAtTheNamedOutput) {
  fs::create_directories(raiz / "carpeta");
  std::ofstream(raiz / "carpeta" / "a.txt") << "a";
  const std::string carpeta = win_de(raiz / "carpeta");
  struct Salida {
    const char* nombre;
    std::function<V(const std::string&)> args;
    const char* clave;  // a member of the document it writes
  };
  const Salida salidas[] = {
      {"--salud",
       [](const std::string& p) {
         return V{"--salud", p};
       },
       "fisicos"},
      {"analizar --json",
       [&](const std::string& p) {
         return V{"analizar", carpeta, "--json", p};
       },
       "rutas"},
      {"--prueba",
       [&](const std::string& p) {
         return V{"--prueba", p, carpeta};
       },
       "resumen"},
  };
  enum class Tipo { fifo, dispositivo, socket, enlace };
  int n = 0;
  for (const auto& s : salidas)
    for (Tipo t : {Tipo::fifo, Tipo::dispositivo, Tipo::socket, Tipo::enlace}) {
      const fs::path ruta = raiz / ("salida-" + std::to_string(++n));
      const fs::path destino = raiz / ("destino-" + std::to_string(n));
      const std::string caso = std::string(s.nombre) + " #" + std::to_string(n);
      std::string recibido;
      std::thread lector;
      int escucha = -1;
      switch (t) {
        case Tipo::fifo: {
          ASSERT_EQ(::mkfifo(ruta.c_str(), 0600), 0);
          const int fd = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK);
          ASSERT_GE(fd, 0);
          lector = std::thread([&recibido, fd] {
            recibido = leer_hasta_el_fin(fd);
            ::close(fd);
          });
          break;
        }
        case Tipo::dispositivo:  // the null device's numbers, made here
          ASSERT_EQ(::mknod(ruta.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0) << "mknod needs root";
          break;
        case Tipo::socket: {
          escucha = ::socket(AF_UNIX, SOCK_STREAM, 0);
          sockaddr_un d{};
          d.sun_family = AF_UNIX;
          std::snprintf(d.sun_path, sizeof d.sun_path, "%s", ruta.c_str());
          ASSERT_EQ(::bind(escucha, reinterpret_cast<sockaddr*>(&d), sizeof d), 0);
          ASSERT_EQ(::listen(escucha, 1), 0);
          lector = std::thread([&recibido, escucha] {
            pollfd p{escucha, POLLIN, 0};
            if (::poll(&p, 1, 60000) != 1) return;
            const int c = ::accept(escucha, nullptr, nullptr);
            recibido = leer_hasta_el_fin(c);
            ::close(c);
          });
          break;
        }
        case Tipo::enlace:
          std::ofstream(destino) << "antes";
          fs::create_symlink(destino, ruta);
          break;
      }
      prueba::CopiaDelPrograma q(s.args(win_de(ruta)));
      EXPECT_EQ(q.fin(), 0) << caso << "\n" << q.errores();
      if (lector.joinable()) lector.join();
      if (escucha >= 0) ::close(escucha);
      struct stat st {};
      ASSERT_EQ(::lstat(ruta.c_str(), &st), 0) << caso;
      std::string documento = recibido;
      switch (t) {
        case Tipo::fifo:
          EXPECT_TRUE(S_ISFIFO(st.st_mode)) << caso;
          break;
        case Tipo::dispositivo:
          EXPECT_TRUE(S_ISCHR(st.st_mode)) << caso;
          break;
        case Tipo::socket:
          EXPECT_TRUE(S_ISSOCK(st.st_mode)) << caso;
          break;
        case Tipo::enlace:
          // Replaced, never followed: the link's target keeps what it had.
          EXPECT_TRUE(S_ISREG(st.st_mode)) << caso;
          EXPECT_EQ(prueba::del_sistema("cat '" + destino.string() + "'"), "antes") << caso;
          documento = prueba::del_sistema("cat '" + ruta.string() + "'");
          break;
      }
      if (t == Tipo::dispositivo) continue;
      const auto j = nlohmann::json::parse(documento, nullptr, false);
      EXPECT_TRUE(j.is_object() && j.contains(s.clave)) << caso << ": " << documento.substr(0, 200);
    }
}

}  // namespace
