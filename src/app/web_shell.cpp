#include "app/web_shell.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <set>

#include <httplib.h>
#include <sodium.h>

#include "app/configuracion.h"
#include "win/conexiones.h"
#include "win/programa_suelto.h"
#include "plataforma/texto.h"

namespace app {

const char* const PAGINA_SIN_INTERFAZ =
    "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>Quorvane</title></head>"
    "<body><h1>Quorvane</h1><p>La interfaz no está compilada: ejecuta <code>npm run build</code> en "
    "<code>ui/</code>.</p><p lang=\"en\">The interface is not built: run <code>npm run build</code> in "
    "<code>ui/</code>.</p></body></html>";

std::string politica_contenido() {
  return std::string(
             "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
             "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self' ipc: "
             "http://ipc.localhost ") +
         DIRECCION_RECOMENDACIONES + " " + DIRECCION_WEB +
         "; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";
}

namespace {

std::string tipo_contenido(std::string_view ruta) {
  auto fin = [&](std::string_view e) { return ruta.size() >= e.size() && ruta.substr(ruta.size() - e.size()) == e; };
  if (fin(".html")) return "text/html; charset=utf-8";
  if (fin(".js") || fin(".mjs")) return "text/javascript; charset=utf-8";
  if (fin(".css")) return "text/css; charset=utf-8";
  if (fin(".json")) return "application/json";
  if (fin(".svg")) return "image/svg+xml";
  if (fin(".png")) return "image/png";
  if (fin(".ico")) return "image/x-icon";
  if (fin(".woff2")) return "font/woff2";
  if (fin(".woff")) return "font/woff";
  if (fin(".ttf")) return "font/ttf";
  if (fin(".txt")) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// A path below the root with no "." or ".." part and no backslash.
bool ruta_segura(std::string_view r) {
  if (r.find('\\') != std::string_view::npos || r.find('\0') != std::string_view::npos) return false;
  std::size_t i = 0;
  while (i <= r.size()) {
    std::size_t j = r.find('/', i);
    if (j == std::string_view::npos) j = r.size();
    auto parte = r.substr(i, j - i);
    if (parte == "." || parte == "..") return false;
    i = j + 1;
  }
  return true;
}

bool token_igual(const std::string& dado, const std::string& propio) {
  if (dado.size() != propio.size()) return false;
  return sodium_memcmp(dado.data(), propio.data(), propio.size()) == 0;
}

// One connected event stream: its queue of framed events.
struct Cliente {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> cola;
  bool cerrado = false;
};

using Reloj = std::chrono::steady_clock;

constexpr std::size_t MAX_CABECERAS = 16 * 1024;  // request line and headers together
constexpr int MAX_PEDIDOS_POR_CONEXION = 100;
constexpr std::size_t KIB = 1024;

// What the request in hand asked for, set before routing on the thread that
// serves it: the library must neither compress (Brotli at its default
// quality costs seconds on the bundle) nor read on after a refused request.
thread_local bool t_acepta_br = false;
thread_local bool t_cerrar = false;

bool acepta_br(const std::string& cabecera) {
  std::size_t i = 0;
  while (i <= cabecera.size()) {
    std::size_t j = cabecera.find(',', i);
    if (j == std::string::npos) j = cabecera.size();
    std::string parte = cabecera.substr(i, j - i);
    i = j + 1;
    std::string nombre = parte.substr(0, parte.find(';'));
    nombre.erase(0, nombre.find_first_not_of(" \t"));
    nombre.erase(nombre.find_last_not_of(" \t") + 1);
    if (nombre != "br") continue;
    std::string resto = parte.find(';') == std::string::npos ? "" : parte.substr(parte.find(';') + 1);
    resto.erase(std::remove(resto.begin(), resto.end(), ' '), resto.end());
    if (resto.starts_with("q=0") && resto.find_first_not_of("q=0.") == std::string::npos) return false;
    return true;
  }
  return false;
}

// Room for a command's argument object: a path is at most 32767 UTF-16
// units, each at most six bytes as a JSON escape; lists of paths and objects
// (selections) get a generous fixed room.
std::size_t tope_cuerpo(std::string_view orden) {
  const comandos::Comando* c = comandos::buscar(orden);
  std::size_t t = 4 * KIB;
  if (!c) return t;
  for (const auto& p : c->parametros) {
    switch (p.tipo) {
      case comandos::Tipo::texto:
        t += 256 * KIB;
        break;
      case comandos::Tipo::textos:
      case comandos::Tipo::lista_u32:
      case comandos::Tipo::objeto:
        t += 16 * KIB * KIB;
        break;
      default:
        t += 64;
        break;
    }
  }
  return t;
}

// A body the handler will not read: the connection cannot carry another request.
bool trae_cuerpo(const httplib::Request& q) {
  if (q.has_header("Transfer-Encoding")) return true;
  return q.has_header("Content-Length") ? q.get_header_value("Content-Length") != "0" : false;
}

// Where the header block ends (the first byte after its blank line), or npos.
std::size_t fin_de_cabeceras(const std::string& d) {
  const std::size_t a = d.find("\n\r\n"), b = d.find("\n\n");
  if (a == std::string::npos && b == std::string::npos) return std::string::npos;
  return a != std::string::npos && (b == std::string::npos || a < b) ? a + 3 : b + 2;
}

// The body bytes a command call announces in its header block, when it
// carries the session token and a length within its command's room; 0 for
// anything else (judged from the headers on a command thread as before).
std::size_t cuerpo_anunciado(std::string_view cabeceras, const std::string& token) {
  if (!cabeceras.starts_with("POST /ipc/")) return 0;
  const auto espacio = cabeceras.find(' ', 10);
  const auto linea = cabeceras.find('\n');
  if (espacio == std::string_view::npos || espacio > linea) return 0;
  const std::string_view orden = cabeceras.substr(10, espacio - 10);
  std::optional<std::uint64_t> largo;
  bool con_token = false;
  for (std::size_t i = linea + 1; i < cabeceras.size();) {
    std::size_t fin = cabeceras.find('\n', i);
    if (fin == std::string_view::npos) fin = cabeceras.size();
    std::string_view l = cabeceras.substr(i, fin - i);
    i = fin + 1;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    const auto dos = l.find(':');
    if (dos == std::string_view::npos) continue;
    const std::string nombre = plataforma::ascii_lower(l.substr(0, dos));
    std::string_view valor = l.substr(dos + 1);
    while (!valor.empty() && (valor.front() == ' ' || valor.front() == '\t')) valor.remove_prefix(1);
    while (!valor.empty() && (valor.back() == ' ' || valor.back() == '\t')) valor.remove_suffix(1);
    // A client waiting for "100 Continue" sends its body only once the
    // library answers that, on the thread that serves the request.
    if (nombre == "transfer-encoding" || nombre == "content-encoding" || nombre == "expect") return 0;
    if (nombre == "content-length") {
      if (largo) return 0;
      std::uint64_t n = 0;
      auto [p, ec] = std::from_chars(valor.data(), valor.data() + valor.size(), n);
      if (ec != std::errc() || p != valor.data() + valor.size()) return 0;
      largo = n;
    }
    if (nombre == "x-quorvane-token") con_token = token_igual(std::string(valor), token);
  }
  if (!con_token || !largo || *largo > tope_cuerpo(orden)) return 0;
  return static_cast<std::size_t>(*largo);
}

// Whether the lines of a header block received so far carry the session
// token (its header, or an event stream's "t" in the request line); a line
// still arriving counts once it is whole.
bool presenta_token(std::string_view datos, const std::string& token) {
  const std::size_t ultima = datos.rfind('\n');
  if (ultima == std::string_view::npos) return false;
  datos = datos.substr(0, ultima + 1);
  const std::string eventos = "GET /eventos?t=" + token + " ";
  if (datos.starts_with(eventos)) return true;
  for (std::size_t i = 0; i < datos.size();) {
    const std::size_t fin = datos.find('\n', i);
    std::string_view l = datos.substr(i, fin - i);
    i = fin + 1;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    const auto dos = l.find(':');
    if (dos == std::string_view::npos || plataforma::ascii_lower(l.substr(0, dos)) != "x-quorvane-token") continue;
    std::string_view valor = l.substr(dos + 1);
    while (!valor.empty() && (valor.front() == ' ' || valor.front() == '\t')) valor.remove_prefix(1);
    while (!valor.empty() && (valor.back() == ' ' || valor.back() == '\t')) valor.remove_suffix(1);
    return token_igual(std::string(valor), token);
  }
  return false;
}

// One accepted connection between requests, with the bytes already read
// from it.
struct Conexion {
  win::SOCKET s = win::kInvalidSocket;
  std::string datos;
  int pedidos = 0;
  Reloj::time_point limite;
  // Since when it has sent no complete request (its arrival, or its last one).
  Reloj::time_point desde;
  // Presented the session token: the page's, with places of its own.
  bool con_token = false;
  // Has sent nothing yet: waits apart until its first bytes say what it is.
  bool callada = false;
  // Answered with its body left unread: closing at once with bytes unread
  // makes the host reset the connection and the client may lose the answer,
  // so our end is shut and the rest drained for a moment first.
  bool despedida = false;
  std::size_t descartados = 0;
  // A command call's body awaited here: the bytes the request fills in all.
  std::size_t hasta = 0;
};

void cerrar(win::SOCKET s) {
  win::shutdown(s, win::kSdBoth);
  win::closesocket(s);
}

// A connection dropped from the waiting room. One that was never answered
// and showed no token is reset: a flood of them costs the room's one thread
// a system call each instead of a closing handshake, and the page's calls
// queued behind them get in sooner.
void dejar(const Conexion& c) {
  if (c.pedidos == 0 && !c.con_token) {
    win::close_abortive(c.s);
  } else {
    cerrar(c.s);
  }
}

// The time one answer (or one event) has to leave.
struct TiempoEnvio {
  std::chrono::milliseconds minimo{5000}, por_mib{3000};
  std::chrono::milliseconds para(std::size_t bytes) const {
    const auto por_tamano = std::chrono::milliseconds(
        static_cast<long long>(static_cast<double>(bytes) / (KIB * KIB) * static_cast<double>(por_mib.count())));
    return std::max(minimo, por_tamano);
  }
};

int milisegundos_hasta(Reloj::time_point t) {
  auto d = std::chrono::duration_cast<std::chrono::milliseconds>(t - Reloj::now()).count();
  return d <= 0 ? 0 : static_cast<int>(std::min<long long>(d, 60'000));
}

// The library's stream over one connection: first the bytes the watcher read
// ahead, then the socket, every read within the request's time limit.
class FlujoSocket : public httplib::Stream {
 public:
  FlujoSocket(Conexion& c, Reloj::time_point fin_lectura, TiempoEnvio envio)
      : c_(c), fin_(fin_lectura), envio_(envio) {}
  bool is_readable() const override {
    if (pos_ < c_.datos.size()) return true;
    win::WSAPOLLFD f{c_.s, win::kPollRdNorm, 0};
    return win::WSAPoll(&f, 1, milisegundos_hasta(fin_)) > 0;
  }
  bool is_writable() const override { return puede_escribir(Reloj::now() + envio_.minimo); }
  ssize_t read(char* p, size_t n) override {
    if (pos_ < c_.datos.size()) {
      std::size_t k = std::min(n, c_.datos.size() - pos_);
      std::memcpy(p, c_.datos.data() + pos_, k);
      pos_ += k;
      return static_cast<ssize_t>(k);
    }
    if (Reloj::now() >= fin_ || !is_readable()) return -1;
    return win::recv(c_.s, p, static_cast<int>(std::min<std::size_t>(n, 1 << 20)));
  }
  // The whole piece within its send time: a client that does not read is
  // dropped, whatever it takes in dribbles.
  ssize_t write(const char* p, size_t n) override {
    const auto fin = Reloj::now() + envio_.para(n);
    std::size_t hecho = 0;
    while (hecho < n) {
      if (!puede_escribir(fin)) return -1;
      int k = win::send(c_.s, p + hecho, static_cast<int>(std::min<std::size_t>(n - hecho, 1 << 20)));
      if (k <= 0) return -1;
      hecho += static_cast<std::size_t>(k);
    }
    return static_cast<ssize_t>(n);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { win::socket_address(c_.s, false, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { win::socket_address(c_.s, true, ip, port); }
  socket_t socket() const override { return c_.s; }
  // Bytes read past this request (a pipelined next one).
  std::string sobrante() const { return c_.datos.substr(std::min(pos_, c_.datos.size())); }

 private:
  bool puede_escribir(Reloj::time_point fin) const {
    win::WSAPOLLFD f{c_.s, win::kPollWrNorm, 0};
    return Reloj::now() < fin && win::WSAPoll(&f, 1, milisegundos_hasta(fin)) > 0 && (f.revents & win::kPollWrNorm);
  }

  Conexion& c_;
  Reloj::time_point fin_;
  TiempoEnvio envio_;
  std::size_t pos_ = 0;
};

// Connections waiting for their whole header block, all on one thread: a
// slow sender holds a slot here, never a serving thread.
class Sala {
 public:
  using Listo = std::function<void(Conexion)>;
  // How many body bytes to await here for a header block (0: none).
  using Cuerpo = std::function<std::size_t(std::string_view)>;
  // Whether the bytes received so far present the session token.
  using Token = std::function<bool(std::string_view)>;
  Sala(Listo listo, std::chrono::milliseconds limite, std::size_t maximo, Cuerpo cuerpo,
       std::chrono::milliseconds limite_cuerpo, Token token)
      : listo_(std::move(listo)),
        limite_(limite),
        maximo_(maximo),
        cuerpo_(std::move(cuerpo)),
        limite_cuerpo_(limite_cuerpo),
        token_(std::move(token)) {
    if (!win::socket_pair(despertar_)) despertar_[0] = despertar_[1] = win::kInvalidSocket;
    hilo_ = std::thread([this] { correr(); });
  }
  ~Sala() { parar(); }

  void entrar(Conexion c) {
    {
      std::lock_guard l(m_);
      if (parado_) {
        cerrar(c.s);
        return;
      }
      entrantes_.push_back(std::move(c));
    }
    avisar();
  }
  void parar() {
    {
      std::lock_guard l(m_);
      if (parado_) return;
      parado_ = true;
    }
    avisar();
    if (hilo_.joinable()) hilo_.join();
    for (win::SOCKET s : despertar_)
      if (s != win::kInvalidSocket) win::closesocket(s);
  }

 private:
  void avisar() {
    char c = 1;
    if (despertar_[1] != win::kInvalidSocket) win::send(despertar_[1], &c, 1);
  }

  void correr() {
    std::vector<Conexion> esperando;
    std::vector<win::WSAPOLLFD> fds;
    std::vector<char> buf(256 * KIB);
    for (;;) {
      Reloj::time_point primero = Reloj::now() + std::chrono::seconds(60);
      fds.assign(1, win::WSAPOLLFD{despertar_[0], win::kPollRdNorm, 0});
      for (const auto& c : esperando) {
        fds.push_back({c.s, win::kPollRdNorm, 0});
        primero = std::min(primero, c.limite);
      }
      win::WSAPoll(fds.data(), fds.size(), milisegundos_hasta(primero));

      // The wake-up bytes are taken before the newcomers: a byte read after
      // the swap could belong to a newcomer that came just after it, which
      // would then wait unseen until something else woke the room.
      if (fds[0].revents) {
        char basura[256];
        win::recv(despertar_[0], basura, sizeof basura);
      }
      std::vector<Conexion> nuevas;
      {
        std::lock_guard l(m_);
        if (parado_) {
          for (auto& c : esperando) cerrar(c.s);
          for (auto& c : entrantes_) cerrar(c.s);
          entrantes_.clear();
          return;
        }
        nuevas.swap(entrantes_);
      }

      const auto ahora = Reloj::now();
      std::vector<Conexion> siguen, por_admitir;
      siguen.reserve(esperando.size() + nuevas.size());
      auto seguir = [&](Conexion c) { (c.callada ? por_admitir : siguen).push_back(std::move(c)); };
      auto mirar = [&](Conexion c, bool legible) {
        if (c.despedida) {
          if (legible) {
            int n = win::recv(c.s, buf.data(), static_cast<int>(buf.size()));
            if (n <= 0) {
              win::closesocket(c.s);
              return;
            }
            c.descartados += static_cast<std::size_t>(n);
          }
          if (c.descartados > 256 * KIB || ahora >= c.limite) {
            win::closesocket(c.s);
          } else {
            seguir(std::move(c));
          }
          return;
        }
        if (legible) {
          const std::size_t tope = c.hasta ? c.hasta : MAX_CABECERAS;
          const std::size_t cabe = std::min(buf.size(), tope - std::min(tope, c.datos.size()));
          int n = cabe ? win::recv(c.s, buf.data(), static_cast<int>(cabe)) : -1;
          if (n <= 0) {
            dejar(c);
            return;
          }
          c.datos.append(buf.data(), static_cast<std::size_t>(n));
          if (!c.con_token && token_) c.con_token = token_(c.datos);
        }
        // A command call's body is read here too, within its own time, so a
        // slow sender never holds a command thread.
        if (const std::size_t fin = fin_de_cabeceras(c.datos); c.hasta == 0 && fin != std::string::npos) {
          if (const std::size_t n = cuerpo_ ? cuerpo_(std::string_view(c.datos).substr(0, fin)) : 0) {
            c.hasta = fin + n;
            c.limite = ahora + limite_cuerpo_;
          } else {
            listo_(std::move(c));
            return;
          }
        }
        if (c.hasta && c.datos.size() >= c.hasta) {
          listo_(std::move(c));
        } else if ((!c.hasta && c.datos.size() >= MAX_CABECERAS) || ahora >= c.limite) {
          dejar(c);
        } else {
          seguir(std::move(c));
        }
      };
      constexpr short kLegible = win::kPollRdNorm | win::kPollHup | win::kPollErr;
      for (std::size_t i = 0; i < esperando.size(); ++i) mirar(std::move(esperando[i]), fds[i + 1].revents & kLegible);
      // What a new connection has sent already is read at once: the page's
      // request is usually whole, and its token decides its place.
      fds.clear();
      for (const auto& c : nuevas) fds.push_back({c.s, win::kPollRdNorm, 0});
      if (!fds.empty()) win::WSAPoll(fds.data(), fds.size(), 0);
      for (std::size_t i = 0; i < nuevas.size(); ++i) {
        Conexion& c = nuevas[i];
        c.limite = ahora + (c.despedida ? std::chrono::milliseconds(200) : limite_);
        c.desde = ahora;
        c.callada = !c.despedida;
        mirar(std::move(c), fds[i].revents & kLegible);
      }
      admitir(siguen, por_admitir, ahora);
      esperando.swap(siguen);
    }
  }

  // The places: a share kept for connections that presented the token, the
  // rest for any. A full room makes room by dropping the connection that has
  // gone longest without a complete request, never one still within its
  // header time (a slow sender holds its place only that long); with none
  // such the newcomer is turned away. One that has sent nothing yet waits
  // apart, in a line eight times the room (1,024 at most), until its first
  // bytes come.
  static constexpr std::size_t kCalladasPorPlaza = 8, kCalladasMaximas = 1024;
  void admitir(std::vector<Conexion>& dentro, std::vector<Conexion>& llegan, Reloj::time_point ahora) {
    const std::size_t reservados = maximo_ / 4, generales = maximo_ - reservados;
    std::size_t con = 0, sin = 0;
    for (const auto& c : dentro) ++(c.con_token ? con : sin);
    std::vector<Conexion> calladas;
    for (auto& c : llegan) {
      if (c.datos.empty()) {
        calladas.push_back(std::move(c));
        continue;
      }
      c.callada = false;
      const bool lleno = con + sin >= maximo_, sin_sitio = !c.con_token && sin >= generales;
      if (lleno || sin_sitio) {
        // Only a tokenless one makes room for a tokenless one while the
        // room as a whole has places.
        std::size_t v = dentro.size();
        for (std::size_t i = 0; i < dentro.size(); ++i) {
          const Conexion& d = dentro[i];
          if ((!lleno && d.con_token) || ahora - d.desde < limite_) continue;
          if (v == dentro.size() || d.desde < dentro[v].desde) v = i;
        }
        if (v == dentro.size()) {
          dejar(c);
          continue;
        }
        --(dentro[v].con_token ? con : sin);
        dejar(dentro[v]);
        if (v + 1 != dentro.size()) dentro[v] = std::move(dentro.back());
        dentro.pop_back();
      }
      ++(c.con_token ? con : sin);
      dentro.push_back(std::move(c));
    }
    // Those came in order of arrival: past the line's length the ones silent
    // longest go, as a client that connects sends its request at once.
    const std::size_t sobran =
        calladas.size() - std::min(calladas.size(), std::min(maximo_ * kCalladasPorPlaza, kCalladasMaximas));
    for (std::size_t i = 0; i < calladas.size(); ++i) {
      if (i < sobran) {
        dejar(calladas[i]);
      } else {
        dentro.push_back(std::move(calladas[i]));
      }
    }
  }

  Listo listo_;
  std::chrono::milliseconds limite_;
  std::size_t maximo_;
  Cuerpo cuerpo_;
  std::chrono::milliseconds limite_cuerpo_;
  Token token_;
  win::SOCKET despertar_[2];
  std::mutex m_;
  bool parado_ = false;
  std::vector<Conexion> entrantes_;
  std::thread hilo_;
};

// The library's accept loop hands each socket to the watcher at once (on the
// accepting thread); requests are then served one at a time, a kept-alive
// connection going back to the watcher between them.
class Servidor : public httplib::Server {
 public:
  struct EnElActo : httplib::TaskQueue {
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
  };

  void arrancar(const WebShell::Opciones& o, Sala::Cuerpo cuerpo, Sala::Token token) {
    limite_cuerpo_ = o.limite_cuerpo;
    envio_ = {o.envio_minimo, o.envio_por_mib};
    new_task_queue = [] { return new EnElActo; };
    ordenes_ = std::make_unique<httplib::ThreadPool>(std::max<std::size_t>(o.hilos_http, 1));
    flujos_ = std::make_unique<httplib::ThreadPool>(o.flujos_maximos + 2);
    archivos_ = std::make_unique<httplib::ThreadPool>(std::max<std::size_t>(o.hilos_archivos, 1));
    sala_ = std::make_unique<Sala>([this](Conexion c) { repartir(std::move(c)); }, o.limite_cabeceras,
                                   std::max<std::size_t>(o.esperando_maximos, 1), std::move(cuerpo), o.limite_cuerpo,
                                   std::move(token));
  }
  // The library listens with a queue of 5: a burst of connections (a page's
  // six, or a flood) would have its SYNs dropped and retried a second later.
  // The host's own cap (somaxconn) trims a longer one.
  void ampliar_cola() { win::listen(svr_sock_, 4096); }
  void parar_todo() {
    terminando_ = true;
    stop();
    if (sala_) sala_->parar();
    if (ordenes_) ordenes_->shutdown();
    if (flujos_) flujos_->shutdown();
    if (archivos_) archivos_->shutdown();
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    if (!sala_ || terminando_) {
      cerrar(sock);
      return false;
    }
    win::tcp_nodelay(sock);
    Conexion c;
    c.s = sock;
    sala_->entrar(std::move(c));
    return true;
  }

  // Commands come as POST; event streams and everything else (the
  // interface's files, methods we refuse, garbage) have threads of their
  // own, so slow readers of files never hold a command's thread.
  void repartir(Conexion c) {
    httplib::ThreadPool* p = c.datos.starts_with("POST ")          ? ordenes_.get()
                             : c.datos.starts_with("GET /eventos") ? flujos_.get()
                                                                   : archivos_.get();
    p->enqueue([this, c = std::make_shared<Conexion>(std::move(c))]() mutable { atender(std::move(*c)); });
  }

  void atender(Conexion c) {
    if (terminando_) {
      cerrar(c.s);
      return;
    }
    const bool ultimo = ++c.pedidos >= MAX_PEDIDOS_POR_CONEXION;
    bool cerrada = false;
    bool ok;
    std::string sobrante;
    {
      FlujoSocket f(c, Reloj::now() + limite_cuerpo_, envio_);
      t_cerrar = false;
      t_acepta_br = false;
      ok = process_request(f, ultimo, cerrada, [](httplib::Request& q) {
        t_acepta_br = acepta_br(q.get_header_value("Accept-Encoding"));
        q.headers.erase("Accept-Encoding");
      });
      sobrante = f.sobrante();
    }
    if (ok && t_cerrar && !terminando_) {
      win::shutdown(c.s, win::kSdSend);
      c.despedida = true;
      sala_->entrar(std::move(c));
      return;
    }
    if (!ok || cerrada || ultimo || t_cerrar || terminando_) {
      cerrar(c.s);
      return;
    }
    c.datos = std::move(sobrante);
    c.hasta = 0;
    sala_->entrar(std::move(c));
  }

  std::chrono::milliseconds limite_cuerpo_{5000};
  TiempoEnvio envio_;
  std::atomic<bool> terminando_{false};
  std::unique_ptr<httplib::ThreadPool> ordenes_, flujos_, archivos_;
  std::unique_ptr<Sala> sala_;
};

std::string nuevo_secreto() {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  char hex[33];
  sodium_bin2hex(hex, sizeof hex, b, sizeof b);
  return hex;
}

constexpr std::size_t CODIGOS_PENDIENTES = 8;

}  // namespace

struct WebShell::Impl {
  Servidor servidor;
  std::thread hilo_http;
  std::thread hilo_vigia;
  mutable std::mutex m_clientes;
  std::deque<std::shared_ptr<Cliente>> clientes;  // oldest first
  bool sin_clientes = false;                      // closing: a new stream ends at once

  void difundir(const std::string& marco) {
    std::lock_guard l(m_clientes);
    for (auto& c : clientes) {
      {
        std::lock_guard lc(c->m);
        c->cola.push_back(marco);
      }
      c->cv.notify_one();
    }
  }
  static void cerrar_cliente(Cliente& c) {
    {
      std::lock_guard lc(c.m);
      c.cerrado = true;
    }
    c.cv.notify_all();
  }
  void cerrar_clientes() {
    std::lock_guard l(m_clientes);
    sin_clientes = true;
    for (auto& c : clientes) cerrar_cliente(*c);
  }

  // What the server does with each request, in the order it meets them.
  static httplib::Server::HandlerResponse juzgar_cabeceras(WebShell& w, const httplib::Request& q,
                                                           httplib::Response& r);
  static void abrir_sesion(WebShell& w, const httplib::Request& q, httplib::Response& r);
  static void responder_llamada(WebShell& w, const httplib::Request& q, httplib::Response& r,
                                const httplib::ContentReader& leer);
  static void abrir_eventos(WebShell& w, const httplib::Request& q, httplib::Response& r);
  static void servir_recurso(const WebShell& w, const httplib::Request& q, httplib::Response& r);
};

WebShell::WebShell(Opciones o) : impl_(std::make_unique<Impl>()), opciones_(std::move(o)) {
  if (sodium_init() < 0) std::abort();
  token_ = nuevo_secreto();
}

WebShell::~WebShell() {
  terminando_ = true;
  quitar_bandeja();
  impl_->cerrar_clientes();
  impl_->servidor.stop();
  if (impl_->hilo_http.joinable()) impl_->hilo_http.join();
  impl_->servidor.parar_todo();
  cv_.notify_all();
  if (impl_->hilo_vigia.joinable()) impl_->hilo_vigia.join();
  if (pid_navegador_ > 0) win::stop_detached(pid_navegador_);
}

std::optional<std::string> WebShell::canjear_codigo(const std::string& codigo) {
  std::lock_guard l(m_);
  for (auto it = codigos_.begin(); it != codigos_.end(); ++it)
    if (token_igual(codigo, *it)) {
      codigos_.erase(it);
      return token_;
    }
  return std::nullopt;
}

httplib::Server::HandlerResponse WebShell::Impl::juzgar_cabeceras(WebShell& w, const httplib::Request& q,
                                                                  httplib::Response& r) {
  // Another site's page that resolves a name to 127.0.0.1 sends its own host.
  const std::string host = q.get_header_value("Host");
  const std::string p = std::to_string(w.puerto_);
  if (host != "127.0.0.1:" + p && host != "localhost:" + p) {
    r.status = 403;
    r.set_content("host no permitido", "text/plain; charset=utf-8");
    t_cerrar = true;
    return httplib::Server::HandlerResponse::Handled;
  }
  if (q.method != "GET" && q.method != "HEAD" && q.method != "POST") {
    r.status = 405;
    r.set_header("Allow", "GET, HEAD, POST");
    r.set_content("método no admitido", "text/plain; charset=utf-8");
    t_cerrar = t_cerrar || trae_cuerpo(q);
    return httplib::Server::HandlerResponse::Handled;
  }
  // A GET's body is never read: what follows it cannot be a request.
  if (q.method != "POST") t_cerrar = t_cerrar || trae_cuerpo(q);
  // A compressed request body would be inflated by the library unasked.
  if (q.has_header("Content-Encoding")) {
    r.status = 415;
    r.set_content("cuerpo comprimido no admitido", "text/plain; charset=utf-8");
    t_cerrar = true;
    return httplib::Server::HandlerResponse::Handled;
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

void WebShell::Impl::abrir_sesion(WebShell& w, const httplib::Request& q, httplib::Response& r) {
  t_cerrar = t_cerrar || trae_cuerpo(q);
  auto token = w.canjear_codigo(q.get_header_value("X-Quorvane-Codigo"));
  if (!token) {
    r.status = 403;
    r.set_content("código no válido", "text/plain; charset=utf-8");
    t_cerrar = true;
    return;
  }
  r.set_content(nlohmann::json{{"token", *token}}.dump(), "application/json");
}

void WebShell::Impl::responder_llamada(WebShell& w, const httplib::Request& q, httplib::Response& r,
                                       const httplib::ContentReader& leer) {
  if (!token_igual(q.get_header_value("X-Quorvane-Token"), w.token_)) {
    r.status = 403;
    r.set_content("token no válido", "text/plain; charset=utf-8");
    // One refusal a connection: a client piling up refused calls it never
    // reads cannot keep a command thread writing.
    t_cerrar = true;
    return;
  }
  const std::string nombre = q.matches[1];
  const std::size_t tope = tope_cuerpo(nombre);
  auto demasiado = [&] {
    r.status = 413;
    r.set_content("cuerpo demasiado grande", "text/plain; charset=utf-8");
    t_cerrar = true;
  };
  if (q.has_header("Content-Length")) {
    const std::string largo = q.get_header_value("Content-Length");
    std::uint64_t n = 0;
    auto [fin, ec] = std::from_chars(largo.data(), largo.data() + largo.size(), n);
    if (ec != std::errc() || fin != largo.data() + largo.size()) {
      r.status = 400;
      r.set_content("Content-Length no válido", "text/plain; charset=utf-8");
      t_cerrar = true;
      return;
    }
    if (n > tope) return demasiado();
  }
  std::string cuerpo;
  bool grande = false;
  const bool leido = leer([&](const char* d, std::size_t n) {
    if (cuerpo.size() + n > tope) {
      grande = true;
      return false;
    }
    cuerpo.append(d, n);
    return true;
  });
  if (grande) return demasiado();
  if (!leido) {
    r.status = 408;
    r.set_content("cuerpo incompleto", "text/plain; charset=utf-8");
    t_cerrar = true;
    return;
  }
  nlohmann::json args;
  try {
    args = comandos::leer_cuerpo(cuerpo);
  } catch (const comandos::CuerpoDemasiadoHondo& h) {
    const comandos::Comando* c = comandos::buscar(nombre);
    r.status = c ? 422 : 404;
    r.set_content(c ? comandos::error_de_profundidad(*c, h.clave).texto : comandos::texto_orden_desconocida(nombre),
                  "text/plain; charset=utf-8");
    return;
  } catch (const std::exception& e) {
    r.status = 400;
    r.set_content(std::string("invalid args: ") + e.what(), "text/plain; charset=utf-8");
    return;
  }
  auto p = std::make_shared<std::promise<comandos::Respuesta>>();
  auto f = p->get_future();
  comandos::Llamada ll{nombre, std::move(args),
                       comandos::Respondedor([p](comandos::Respuesta x) { p->set_value(std::move(x)); })};
  if (!w.al_llamar || !w.al_llamar(ll)) {
    r.status = 404;
    r.set_content(comandos::texto_orden_desconocida(nombre), "text/plain; charset=utf-8");
    return;
  }
  comandos::Respuesta x = f.get();
  if (x.ok) {
    r.status = 200;
    r.set_content(x.valor.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
  } else {
    r.status = 422;
    r.set_content(x.error, "text/plain; charset=utf-8");
  }
}

void WebShell::Impl::abrir_eventos(WebShell& w, const httplib::Request& q, httplib::Response& r) {
  std::string dado = q.has_header("X-Quorvane-Token") ? q.get_header_value("X-Quorvane-Token") : q.get_param_value("t");
  if (!token_igual(dado, w.token_)) {
    r.status = 403;
    r.set_content("token no válido", "text/plain; charset=utf-8");
    return;
  }
  auto c = std::make_shared<Cliente>();
  c->cola.push_back(": conectado\n\n");
  {
    std::lock_guard l(w.impl_->m_clientes);
    if (w.impl_->sin_clientes) c->cerrado = true;
    w.impl_->clientes.push_back(c);
    // A reloaded page leaves its old stream behind: the oldest makes room.
    while (w.impl_->clientes.size() > std::max<std::size_t>(w.opciones_.flujos_maximos, 1)) {
      Impl::cerrar_cliente(*w.impl_->clientes.front());
      w.impl_->clientes.pop_front();
    }
  }
  Impl* im = w.impl_.get();
  r.set_header("X-Accel-Buffering", "no");
  r.set_chunked_content_provider(
      "text/event-stream",
      [c](std::size_t, httplib::DataSink& sink) {
        std::unique_lock l(c->m);
        c->cv.wait_for(l, std::chrono::seconds(15), [&] { return c->cerrado || !c->cola.empty(); });
        if (c->cerrado) return false;
        if (c->cola.empty()) c->cola.push_back(": sigo\n\n");  // keeps idle connections alive
        while (!c->cola.empty()) {
          std::string marco = std::move(c->cola.front());
          c->cola.pop_front();
          l.unlock();
          if (!sink.write(marco.data(), marco.size())) return false;
          l.lock();
        }
        return true;
      },
      [c, im](bool) {
        std::lock_guard l(im->m_clientes);
        auto it = std::find(im->clientes.begin(), im->clientes.end(), c);
        if (it != im->clientes.end()) im->clientes.erase(it);
      });
}

void WebShell::Impl::servir_recurso(const WebShell& w, const httplib::Request& q, httplib::Response& r) {
  std::string ruta = q.matches[1];
  if (ruta.empty()) ruta = "index.html";
  if (!ruta_segura(ruta)) {
    r.status = 404;
    return;
  }
  // The stored Brotli bytes as they are; the library compresses nothing.
  if (t_acepta_br && w.opciones_.recursos_br)
    if (auto br = w.opciones_.recursos_br(ruta)) {
      r.set_header("Content-Encoding", "br");
      r.set_header("Vary", "Accept-Encoding");
      r.set_content(std::move(*br), tipo_contenido(ruta));
      return;
    }
  std::optional<std::string> datos = w.opciones_.recursos ? w.opciones_.recursos(ruta) : std::nullopt;
  if (!datos && ruta == "index.html") {
    r.set_content(PAGINA_SIN_INTERFAZ, "text/html; charset=utf-8");
    return;
  }
  if (!datos) {
    r.status = 404;
    r.set_content("no encontrado", "text/plain; charset=utf-8");
    return;
  }
  if (w.opciones_.recursos_br) r.set_header("Vary", "Accept-Encoding");
  r.set_content(std::move(*datos), tipo_contenido(ruta));
}

bool WebShell::iniciar() {
  auto& s = impl_->servidor;
  s.arrancar(
      opciones_, [this](std::string_view cabeceras) { return cuerpo_anunciado(cabeceras, token_); },
      [this](std::string_view datos) { return presenta_token(datos, token_); });
  s.set_payload_max_length(64u << 20);
  s.set_default_headers({{"Content-Security-Policy", politica_contenido()},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Referrer-Policy", "no-referrer"},
                         {"Cache-Control", "no-store"}});

  // Every request is judged here, from its headers, before the library
  // reads any of its body (for some methods it would read it whole).
  s.set_pre_routing_handler(
      [this](const httplib::Request& q, httplib::Response& r) { return Impl::juzgar_cabeceras(*this, q, r); });

  s.Post("/sesion", [this](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader&) {
    Impl::abrir_sesion(*this, q, r);
  });

  s.Post(R"(/ipc/(.*))", [this](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& leer) {
    Impl::responder_llamada(*this, q, r, leer);
  });

  // No other POST takes a body: refused from the headers, never read.
  s.Post(R"(.*)", [](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader&) {
    r.status = 404;
    r.set_content("no encontrado", "text/plain; charset=utf-8");
    t_cerrar = t_cerrar || trae_cuerpo(q);
  });

  s.Get("/eventos", [this](const httplib::Request& q, httplib::Response& r) { Impl::abrir_eventos(*this, q, r); });

  s.Get(R"(/(.*))", [this](const httplib::Request& q, httplib::Response& r) { Impl::servir_recurso(*this, q, r); });

  puerto_ = s.bind_to_any_port("127.0.0.1");
  if (puerto_ <= 0) return false;
  s.ampliar_cola();
  impl_->hilo_http = std::thread([this] { impl_->servidor.listen_after_bind(); });
  return true;
}

std::string WebShell::url() {
  std::string codigo = nuevo_secreto();
  {
    std::lock_guard l(m_);
    codigos_.push_back(codigo);
    while (codigos_.size() > CODIGOS_PENDIENTES) codigos_.pop_front();
  }
  return "http://127.0.0.1:" + std::to_string(puerto_) + "/?t=" + codigo;
}

void WebShell::abrir_navegador() {
  std::vector<std::string> args{"--app=" + url(), "--window-size=1280,840", "--no-first-run",
                                "--no-default-browser-check"};
  if (!opciones_.perfil_navegador.empty()) args.push_back("--user-data-dir=" + opciones_.perfil_navegador);
  auto pid = win::start_detached(opciones_.navegador, args);
  std::lock_guard l(m_);
  pid_navegador_ = pid ? *pid : -1;
  visible_ = pid.ok();
}

// The browser's window closing is the window's close request: a prevented
// close leaves the program running hidden; showing opens the window again.
void WebShell::vigilar_navegador() {
  impl_->hilo_vigia = std::thread([this] {
    for (;;) {
      {
        std::unique_lock l(m_);
        cv_.wait_for(l, std::chrono::milliseconds(250), [this] { return terminando_.load() || codigo_.has_value(); });
        if (terminando_ || codigo_) return;
        if (pid_navegador_ <= 0 || win::is_running(pid_navegador_)) continue;
        pid_navegador_ = -1;
        visible_ = false;
      }
      bool impedir = al_pedir_cierre ? al_pedir_cierre() : false;
      if (!impedir) {
        salir(0);
      } else if (ventana_existe() && !bandeja_existe()) {
        // The close was refused while work runs: bring the window back so the
        // page can ask the user.
        mostrar_ventana();
      }
    }
  });
}

int WebShell::correr() {
  if (opciones_.navegador == "ninguno") {
    std::printf("%s\n", url().c_str());
    std::fflush(stdout);
    std::lock_guard l(m_);
    visible_ = true;
  } else {
    abrir_navegador();
    vigilar_navegador();
  }
  std::unique_lock l(m_);
  cv_.wait(l, [this] { return codigo_.has_value(); });
  return *codigo_;
}

bool WebShell::ventana_existe() { return !terminando_; }

bool WebShell::mostrar_ventana() {
  {
    std::lock_guard l(m_);
    if (terminando_ || codigo_) return false;
    if (opciones_.navegador == "ninguno") visible_ = true;
    else if (visible_) return true;
  }
  if (opciones_.navegador == "ninguno") {
    // Whoever opens the page themselves needs an address with a fresh code:
    // the one printed at start may be spent.
    std::printf("%s\n", url().c_str());
    std::fflush(stdout);
    return true;
  }
  abrir_navegador();
  return true;
}

bool WebShell::ocultar_ventana() {
  int pid;
  {
    std::lock_guard l(m_);
    visible_ = false;
    pid = std::exchange(pid_navegador_, -1);
  }
  if (pid > 0) win::stop_detached(pid);
  return true;
}

bool WebShell::restaurar_ventana() { return ventana_existe(); }
bool WebShell::enfocar_ventana() { return ventana_existe(); }

bool WebShell::cerrar_ventana() {
  bool impedir = al_pedir_cierre ? al_pedir_cierre() : false;
  if (!impedir) salir(0);
  return true;
}

bool WebShell::emitir(std::string_view evento, const nlohmann::ordered_json& payload) {
  std::string nombre(evento);
  if (nombre.find_first_of("\r\n") != std::string::npos) return false;
  std::string datos = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  impl_->difundir("event: " + nombre + "\ndata: " + datos + "\n\n");
  return true;
}

namespace {

std::vector<win::EntradaArea> entradas_area(const Menu& menu) {
  std::vector<win::EntradaArea> r;
  for (const auto& e : menu) r.push_back({e.id, e.texto, e.habilitado});
  return r;
}

}  // namespace

// The menu is kept whether or not the desktop has a notification area (where
// it has none, the page can show it); the icon, where there is one, reports
// on its own thread.
bool WebShell::bandeja_existe() {
  std::lock_guard l(m_);
  return bandeja_.has_value();
}
bool WebShell::crear_bandeja(const Menu& menu, std::string_view tooltip) {
  quitar_bandeja();
  win::IconoArea::Avisos avisos;
  avisos.al_elegir = [this](const std::string& id) {
    if (al_elegir_menu) al_elegir_menu(id);
  };
  avisos.al_clic = [this] {
    if (al_clic_bandeja) al_clic_bandeja();
  };
  auto icono = win::IconoArea::crear(tooltip, entradas_area(menu), std::move(avisos));
  std::lock_guard l(m_);
  bandeja_ = menu;
  icono_ = std::move(icono);
  return true;
}
bool WebShell::poner_menu_bandeja(const Menu& menu) {
  std::lock_guard l(m_);
  if (!bandeja_) return false;
  bandeja_ = menu;
  if (icono_) icono_->poner_menu(entradas_area(menu));
  return true;
}
void WebShell::quitar_bandeja() {
  std::unique_ptr<win::IconoArea> icono;
  {
    std::lock_guard l(m_);
    bandeja_.reset();
    icono = std::move(icono_);
  }
  // Outside the lock: the icon's thread may be in a handler that takes it.
  icono.reset();
}

bool WebShell::mostrar_aviso(const Aviso& aviso) {
  {
    std::lock_guard l(m_);
    if (icono_) return icono_->globo(aviso.titulo, aviso.cuerpo);
  }
  return win::desktop_notification(aviso.titulo, aviso.cuerpo);
}

void WebShell::salir(int codigo) {
  {
    std::lock_guard l(m_);
    if (!codigo_) codigo_ = codigo;
  }
  cv_.notify_all();
}

std::size_t WebShell::clientes_eventos() const {
  std::lock_guard l(impl_->m_clientes);
  return impl_->clientes.size();
}

}  // namespace app
