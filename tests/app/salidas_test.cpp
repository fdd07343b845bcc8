// Outputs the user names on the command line, written by the real program
// into what the name leads to: a fifo's reader and a socket's listener get
// the document, a character device stays a device, a symbolic link stays a
// link and is followed, and a write that fails is a failure with its reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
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

struct Salida {
  const char* nombre;
  std::function<V(const std::string&)> args;
  const char* clave;  // a member of the document it writes
};

// The three outputs of the terminal mode, for an analysis of `carpeta`.
std::vector<Salida> las_salidas(const std::string& carpeta) {
  return {
      {"--salud",
       [](const std::string& p) {
         return V{"--salud", p};
       },
       "fisicos"},
      {"analizar --json",
       [carpeta](const std::string& p) {
         return V{"analizar", carpeta, "--json", p};
       },
       "rutas"},
      {"--prueba",
       [carpeta](const std::string& p) {
         return V{"--prueba", p, carpeta};
       },
       "resumen"},
  };
}

struct Salidas : prueba::Mundo {
  std::string carpeta_analizada() {
    fs::create_directories(raiz / "carpeta");
    std::ofstream(raiz / "carpeta" / "a.txt") << "a";
    return win_de(raiz / "carpeta");
  }
};

TEST_F(Salidas, DevicesPipesSocketsAndLinksAtTheNamedOutput) {
  const auto salidas = las_salidas(carpeta_analizada());
  enum class Tipo { fifo, dispositivo, socket };
  int n = 0;
  for (const auto& s : salidas)
    for (Tipo t : {Tipo::fifo, Tipo::dispositivo, Tipo::socket}) {
      const fs::path ruta = raiz / ("salida-" + std::to_string(++n));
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
      }
      if (t == Tipo::dispositivo) continue;
      const auto j = nlohmann::json::parse(documento, nullptr, false);
      EXPECT_TRUE(j.is_object() && j.contains(s.clave)) << caso << ": " << documento.substr(0, 200);
    }
}

// A link names what it leads to: a file behind it is replaced where it is, a
// device is written into, a missing target is made, and the link stays as it
// was. An output that cannot be written (a full device, a fifo nobody reads,
// a block device, a link into a missing folder) ends the program with a
// failure and one line saying why, and what is at the name stays what it was.
TEST_F(Salidas, LinksAreFollowedAndFailedWritesFail) {
  const auto salidas = las_salidas(carpeta_analizada());
  enum class Caso { enlace_archivo, enlace_nulo, enlace_salida, enlace_falta, enlace_roto, lleno, fifo, bloques };
  const Caso casos[] = {Caso::enlace_archivo, Caso::enlace_nulo, Caso::enlace_salida, Caso::enlace_falta,
                        Caso::enlace_roto,    Caso::lleno,       Caso::fifo,          Caso::bloques};
  auto tipo = [](const fs::path& p) { return prueba::del_sistema("stat -c %F '" + p.string() + "'"); };
  int n = 0;
  for (const auto& s : salidas)
    for (Caso c : casos) {
      const fs::path ruta = raiz / ("nombre-" + std::to_string(++n));
      const fs::path destino = raiz / ("destino-" + std::to_string(n));
      const std::string caso = std::string(s.nombre) + " #" + std::to_string(n);
      std::string enlazado;  // the link's target, when the name is a link
      switch (c) {
        case Caso::enlace_archivo:
          std::ofstream(destino) << "antes";
          enlazado = destino.string();
          break;
        case Caso::enlace_nulo:  // the null device's numbers, made here
          ASSERT_EQ(::mknod(destino.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0) << "mknod needs root";
          enlazado = destino.string();
          break;
        case Caso::enlace_salida:  // what /dev/stdout is: the program's own output
          enlazado = "/proc/self/fd/1";
          break;
        case Caso::enlace_falta:
          enlazado = destino.string();
          break;
        case Caso::enlace_roto:
          enlazado = (raiz / "no-hay" / "x.json").string();
          break;
        case Caso::lleno:  // the full device's numbers: every write fails
          ASSERT_EQ(::mknod(ruta.c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
          break;
        case Caso::fifo:
          ASSERT_EQ(::mkfifo(ruta.c_str(), 0600), 0);
          break;
        case Caso::bloques:
          ASSERT_EQ(::mknod(ruta.c_str(), S_IFBLK | 0600, ::makedev(240, 0)), 0);
          break;
      }
      if (!enlazado.empty()) fs::create_symlink(enlazado, ruta);
      const std::string antes = tipo(ruta);
      prueba::CopiaDelPrograma q(s.args(win_de(ruta)));
      const std::string salida = q.todo();
      const int codigo = q.fin();
      const bool escrita =
          c == Caso::enlace_archivo || c == Caso::enlace_nulo || c == Caso::enlace_salida || c == Caso::enlace_falta;
      EXPECT_EQ(codigo == 0, escrita) << caso << " exit " << codigo << "\n" << q.errores();
      if (!escrita) {
        // One line of failure, and it gives the system's reason.
        const std::string& e = q.errores();
        std::vector<std::string> fallos;
        std::istringstream lineas(e);
        for (std::string l; std::getline(lineas, l);)
          if (l.starts_with("quorvane: ")) fallos.push_back(l);
        ASSERT_EQ(fallos.size(), 1u) << caso << "\n" << e;
        EXPECT_NE(fallos[0].find("(os error "), std::string::npos) << caso << "\n" << e;
        // The fifo's own reason, not what a rename over it would say.
        if (c == Caso::fifo) {
          EXPECT_NE(e.find("(os error 233)"), std::string::npos) << caso << "\n" << e;
        }
      }
      // Links stay links to the same target, devices stay devices.
      EXPECT_EQ(tipo(ruta), antes) << caso;
      if (!enlazado.empty()) {
        std::error_code e;
        EXPECT_EQ(fs::read_symlink(ruta, e).string(), enlazado) << caso;
      }
      const auto documento = [&](const std::string& texto) {
        return nlohmann::json::parse(texto, nullptr, false).contains(s.clave);
      };
      switch (c) {
        case Caso::enlace_archivo:
        case Caso::enlace_falta:
          EXPECT_EQ(tipo(destino), "regular file") << caso;
          EXPECT_TRUE(documento(prueba::del_sistema("cat '" + destino.string() + "'"))) << caso;
          break;
        case Caso::enlace_nulo:
          EXPECT_EQ(tipo(destino), "character special file") << caso;
          break;
        case Caso::enlace_salida:
          EXPECT_NE(salida.find("\"" + std::string(s.clave) + "\""), std::string::npos)
              << caso << salida.substr(0, 200);
          break;
        case Caso::enlace_roto:
          EXPECT_FALSE(fs::exists(raiz / "no-hay")) << caso;
          break;
        default:
          break;
      }
    }
  // The standard output is an output too: full, it fails the command.
  const fs::path lleno = raiz / "salida-llena";
  ASSERT_EQ(::mknod(lleno.c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
  for (const char* orden : {"-V", "discos"}) {
    const std::string r = prueba::del_sistema("'" + std::string(QUORVANE_BIN_DIR) + "/quorvane' " + orden +
                                              " 2>&1 > '" + lleno.string() + "'; echo \"exit $?\"");
    EXPECT_TRUE(r.ends_with("exit 1")) << orden << ": " << r;
    EXPECT_NE(r.find("quorvane: "), std::string::npos) << orden << ": " << r;
  }
  // Nothing left beside the names: every temporary went.
  for (const auto& e : fs::directory_iterator(raiz))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace
