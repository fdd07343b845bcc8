#include "app/web_shell.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <set>

#include <httplib.h>
#include <sodium.h>

#include "app/configuracion.h"
#include "win/programa_suelto.h"

namespace app {

const char* const PAGINA_SIN_INTERFAZ =
    "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>Quorvane</title></head>"
    "<body><h1>Quorvane</h1><p>La interfaz no está compilada: ejecuta <code>npm run build</code> en "
    "<code>ui/</code>.</p><p lang=\"en\">The interface is not built: run <code>npm run build</code> in "
    "<code>ui/</code>.</p></body></html>";

std::string politica_contenido() {
  return std::string("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                     "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self' ipc: "
                     "http://ipc.localhost ") +
         DIRECCION_RECOMENDACIONES + " " + DIRECCION_WEB +
         "; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";
}

namespace {

struct ClaveRepetida : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The argument object; a key given twice in one object is refused.
nlohmann::json leer_cuerpo(const std::string& texto) {
  if (texto.find_first_not_of(" \t\r\n") == std::string::npos) return nlohmann::json::object();
  std::vector<std::set<std::string>> abiertos;
  auto cb = [&](int, nlohmann::json::parse_event_t ev, nlohmann::json& v) {
    using E = nlohmann::json::parse_event_t;
    if (ev == E::object_start) abiertos.emplace_back();
    else if (ev == E::object_end) abiertos.pop_back();
    else if (ev == E::key && !abiertos.back().insert(v.get<std::string>()).second)
      throw ClaveRepetida("duplicate field `" + v.get<std::string>() + "`");
    return true;
  };
  return nlohmann::json::parse(texto, cb);
}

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

}  // namespace

struct WebShell::Impl {
  httplib::Server servidor;
  std::thread hilo_http;
  std::thread hilo_vigia;
  mutable std::mutex m_clientes;
  std::set<std::shared_ptr<Cliente>> clientes;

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
  void cerrar_clientes() {
    std::lock_guard l(m_clientes);
    for (auto& c : clientes) {
      {
        std::lock_guard lc(c->m);
        c->cerrado = true;
      }
      c->cv.notify_all();
    }
  }
};

WebShell::WebShell(Opciones o) : impl_(std::make_unique<Impl>()), opciones_(std::move(o)) {
  if (sodium_init() < 0) std::abort();
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  char hex[33];
  sodium_bin2hex(hex, sizeof hex, b, sizeof b);
  token_ = hex;
}

WebShell::~WebShell() {
  terminando_ = true;
  impl_->cerrar_clientes();
  impl_->servidor.stop();
  if (impl_->hilo_http.joinable()) impl_->hilo_http.join();
  cv_.notify_all();
  if (impl_->hilo_vigia.joinable()) impl_->hilo_vigia.join();
  if (pid_navegador_ > 0) win::stop_detached(pid_navegador_);
}

bool WebShell::iniciar() {
  auto& s = impl_->servidor;
  const std::size_t hilos = opciones_.hilos_http;
  s.new_task_queue = [hilos] { return new httplib::ThreadPool(hilos); };
  s.set_payload_max_length(64u << 20);
  s.set_default_headers({{"Content-Security-Policy", politica_contenido()},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Referrer-Policy", "no-referrer"},
                         {"Cache-Control", "no-store"}});

  // Another site's page that resolves a name to 127.0.0.1 sends its own host.
  s.set_pre_routing_handler([this](const httplib::Request& q, httplib::Response& r) {
    const std::string host = q.get_header_value("Host");
    const std::string p = std::to_string(puerto_);
    if (host != "127.0.0.1:" + p && host != "localhost:" + p) {
      r.status = 403;
      r.set_content("host no permitido", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  s.Post(R"(/ipc/(.*))", [this](const httplib::Request& q, httplib::Response& r) {
    if (!token_igual(q.get_header_value("X-Quorvane-Token"), token_)) {
      r.status = 403;
      r.set_content("token no válido", "text/plain; charset=utf-8");
      return;
    }
    nlohmann::json args;
    try {
      args = leer_cuerpo(q.body);
    } catch (const std::exception& e) {
      r.status = 400;
      r.set_content(std::string("invalid args: ") + e.what(), "text/plain; charset=utf-8");
      return;
    }
    const std::string nombre = q.matches[1];
    auto p = std::make_shared<std::promise<comandos::Respuesta>>();
    auto f = p->get_future();
    comandos::Llamada ll{nombre, std::move(args),
                         comandos::Respondedor([p](comandos::Respuesta x) { p->set_value(std::move(x)); })};
    if (!al_llamar || !al_llamar(ll)) {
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
  });

  s.Get("/eventos", [this](const httplib::Request& q, httplib::Response& r) {
    std::string dado = q.has_header("X-Quorvane-Token") ? q.get_header_value("X-Quorvane-Token")
                                                        : q.get_param_value("t");
    if (!token_igual(dado, token_)) {
      r.status = 403;
      r.set_content("token no válido", "text/plain; charset=utf-8");
      return;
    }
    auto c = std::make_shared<Cliente>();
    c->cola.push_back(": conectado\n\n");
    {
      std::lock_guard l(impl_->m_clientes);
      impl_->clientes.insert(c);
    }
    Impl* im = impl_.get();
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
          im->clientes.erase(c);
        });
  });

  s.Get(R"(/(.*))", [this](const httplib::Request& q, httplib::Response& r) {
    std::string ruta = q.matches[1];
    if (ruta.empty()) ruta = "index.html";
    if (!ruta_segura(ruta)) {
      r.status = 404;
      return;
    }
    std::optional<std::string> datos = opciones_.recursos ? opciones_.recursos(ruta) : std::nullopt;
    if (!datos && ruta == "index.html") {
      r.set_content(PAGINA_SIN_INTERFAZ, "text/html; charset=utf-8");
      return;
    }
    if (!datos) {
      r.status = 404;
      r.set_content("no encontrado", "text/plain; charset=utf-8");
      return;
    }
    r.set_content(std::move(*datos), tipo_contenido(ruta));
  });

  puerto_ = s.bind_to_any_port("127.0.0.1");
  if (puerto_ <= 0) return false;
  impl_->hilo_http = std::thread([this] { impl_->servidor.listen_after_bind(); });
  return true;
}

std::string WebShell::url() const { return "http://127.0.0.1:" + std::to_string(puerto_) + "/?t=" + token_; }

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
    if (visible_ || opciones_.navegador == "ninguno") {
      visible_ = true;
      return true;
    }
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

// No tray of its own on this desktop: the menu is kept, and the page can
// show it; the log says what it holds.
bool WebShell::bandeja_existe() {
  std::lock_guard l(m_);
  return bandeja_.has_value();
}
bool WebShell::crear_bandeja(const Menu& menu, std::string_view) {
  std::lock_guard l(m_);
  bandeja_ = menu;
  return true;
}
bool WebShell::poner_menu_bandeja(const Menu& menu) {
  std::lock_guard l(m_);
  if (!bandeja_) return false;
  bandeja_ = menu;
  return true;
}
void WebShell::quitar_bandeja() {
  std::lock_guard l(m_);
  bandeja_.reset();
}

bool WebShell::mostrar_aviso(const Aviso& aviso) { return win::desktop_notification(aviso.titulo, aviso.cuerpo); }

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
