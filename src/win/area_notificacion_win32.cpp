#include "win/interno_win32.h"
// After windows.h.
#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "win/area_notificacion.h"

namespace win {

namespace {

constexpr UINT kMensajeIcono = WM_APP + 1;
constexpr UINT kIdIcono = 1;
constexpr wchar_t kClase[] = L"QuorvaneAreaNotificacion";
// A balloon of its own stays this long before its hidden icon goes.
constexpr auto kVidaGlobo = std::chrono::seconds(10);

template <std::size_t N>
void copiar(wchar_t (&destino)[N], std::string_view texto) {
  std::wstring w = w32::ancho(texto);
  if (w.size() >= N) w.resize(N - 1);
  std::copy(w.begin(), w.end(), destino);
  destino[w.size()] = L'\0';
}

// What the icon's thread and its owner share; the thread holds it until its
// loop ends, so an owner gone from a menu handler leaves nothing dangling.
struct Estado {
  std::mutex m;
  std::vector<EntradaArea> menu;
  IconoArea::Avisos avisos;
  std::atomic<bool> cerrado{false};
  HWND ventana = nullptr;
  NOTIFYICONDATAW base{};
  UINT barra_creada = 0;  // "TaskbarCreated": Explorer started again, the icon goes back
};

void mostrar_menu(Estado& e) {
  std::vector<EntradaArea> menu;
  {
    std::lock_guard l(e.m);
    menu = e.menu;
  }
  HMENU h = ::CreatePopupMenu();
  if (!h) return;
  for (std::size_t i = 0; i < menu.size(); ++i) {
    if (menu[i].id.empty()) {
      ::AppendMenuW(h, MF_SEPARATOR, 0, nullptr);
    } else {
      const std::wstring texto = w32::ancho(menu[i].texto);
      ::AppendMenuW(h, MF_STRING | (menu[i].habilitado ? 0u : MF_GRAYED), i + 1, texto.c_str());
    }
  }
  POINT p{};
  ::GetCursorPos(&p);
  // Without it the menu would not close on a click elsewhere.
  ::SetForegroundWindow(e.ventana);
  const int elegido =
      ::TrackPopupMenu(h, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, p.x, p.y, 0, e.ventana, nullptr);
  ::PostMessageW(e.ventana, WM_NULL, 0, 0);
  ::DestroyMenu(h);
  if (elegido > 0 && static_cast<std::size_t>(elegido) <= menu.size() && !e.cerrado && e.avisos.al_elegir)
    e.avisos.al_elegir(menu[static_cast<std::size_t>(elegido) - 1].id);
}

LRESULT CALLBACK procedimiento(HWND v, UINT mensaje, WPARAM w, LPARAM l) {
  auto* e = reinterpret_cast<Estado*>(::GetWindowLongPtrW(v, GWLP_USERDATA));
  if (e && mensaje == kMensajeIcono) {
    const UINT raton = LOWORD(l);
    // A click on the balloon is a click on the icon: the window comes.
    if ((raton == WM_LBUTTONUP || raton == NIN_BALLOONUSERCLICK) && !e->cerrado && e->avisos.al_clic)
      e->avisos.al_clic();
    else if (raton == WM_RBUTTONUP || raton == WM_CONTEXTMENU) mostrar_menu(*e);
    return 0;
  }
  if (e && e->barra_creada && mensaje == e->barra_creada) {
    ::Shell_NotifyIconW(NIM_ADD, &e->base);
    return 0;
  }
  if (mensaje == WM_CLOSE) {
    ::DestroyWindow(v);
    return 0;
  }
  if (mensaje == WM_DESTROY) {
    if (e) ::Shell_NotifyIconW(NIM_DELETE, &e->base);
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(v, mensaje, w, l);
}

bool registrar_clase() {
  static const bool hecho = [] {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = procedimiento;
    c.hInstance = ::GetModuleHandleW(nullptr);
    c.lpszClassName = kClase;
    return ::RegisterClassExW(&c) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return hecho;
}

class IconoWin32 final : public IconoArea {
 public:
  explicit IconoWin32(std::shared_ptr<Estado> e) : e_(std::move(e)) {}

  bool iniciar(std::string_view tooltip) {
    if (!registrar_clase()) return false;
    std::mutex m;
    std::condition_variable cv;
    int resultado = 0;  // 0 waiting, 1 added, -1 refused
    hilo_ = std::thread([e = e_, tip = std::string(tooltip), &m, &cv, &resultado] {
      auto avisar = [&](int r) {
        std::lock_guard l(m);
        resultado = r;
        cv.notify_all();
      };
      // A message-only window: no taskbar button, never shown.
      HWND v =
          ::CreateWindowExW(0, kClase, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), nullptr);
      if (!v) return avisar(-1);
      e->ventana = v;
      e->barra_creada = ::RegisterWindowMessageW(L"TaskbarCreated");
      NOTIFYICONDATAW& d = e->base;
      d.cbSize = sizeof d;
      d.hWnd = v;
      d.uID = kIdIcono;
      d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
      d.uCallbackMessage = kMensajeIcono;
      // The program's own icon (its first icon resource), else the system's.
      d.hIcon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
      if (!d.hIcon) d.hIcon = ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
      copiar(d.szTip, tip);
      ::SetWindowLongPtrW(v, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(e.get()));
      if (!::Shell_NotifyIconW(NIM_ADD, &d)) {
        ::SetWindowLongPtrW(v, GWLP_USERDATA, 0);
        ::DestroyWindow(v);
        return avisar(-1);
      }
      avisar(1);
      MSG msg;
      while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
    });
    std::unique_lock l(m);
    cv.wait(l, [&] { return resultado != 0; });
    if (resultado < 0) {
      hilo_.join();
      return false;
    }
    return true;
  }

  ~IconoWin32() override {
    e_->cerrado = true;
    if (!hilo_.joinable()) return;
    ::PostMessageW(e_->ventana, WM_CLOSE, 0, 0);
    // Dropped from one of its own handlers: the loop ends once that returns.
    if (hilo_.get_id() == std::this_thread::get_id()) hilo_.detach();
    else hilo_.join();
  }

  bool poner_menu(std::vector<EntradaArea> menu) override {
    std::lock_guard l(e_->m);
    e_->menu = std::move(menu);
    return true;
  }

  bool globo(std::string_view titulo, std::string_view cuerpo) override {
    NOTIFYICONDATAW d = e_->base;
    d.uFlags = NIF_INFO;
    d.dwInfoFlags = NIIF_INFO;
    copiar(d.szInfoTitle, titulo);
    copiar(d.szInfo, cuerpo);
    return ::Shell_NotifyIconW(NIM_MODIFY, &d) != FALSE;
  }

 private:
  std::shared_ptr<Estado> e_;
  std::thread hilo_;
};

}  // namespace

std::unique_ptr<IconoArea> IconoArea::crear(std::string_view tooltip, std::vector<EntradaArea> menu, Avisos avisos) {
  auto e = std::make_shared<Estado>();
  e->menu = std::move(menu);
  e->avisos = std::move(avisos);
  auto icono = std::make_unique<IconoWin32>(e);
  if (!icono->iniciar(tooltip)) return nullptr;
  return icono;
}

bool balloon_notification(std::string_view titulo, std::string_view cuerpo) {
  auto icono = IconoArea::crear(titulo, {}, {});
  if (!icono) return false;
  const bool mostrado = icono->globo(titulo, cuerpo);
  // The notice goes with its icon: the icon stays until the notice has had its time.
  std::thread([i = std::move(icono)]() mutable {
    std::this_thread::sleep_for(kVidaGlobo);
    i.reset();
  }).detach();
  return mostrado;
}

CodigoError SetCurrentProcessExplicitAppUserModelID(std::string_view id) {
  const HRESULT r = ::SetCurrentProcessExplicitAppUserModelID(w32::ancho(id).c_str());
  return SUCCEEDED(r) ? kErrorSuccess : static_cast<CodigoError>(HRESULT_CODE(r));
}

}  // namespace win
