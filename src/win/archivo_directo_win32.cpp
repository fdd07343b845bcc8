#include "win/archivo_directo.h"

#include <algorithm>
#include <map>

#include "win/costuras.h"
#include "win/interno.h"
#include "win/interno_win32.h"
#include "win/pruebas.h"

namespace win {

// ---- aligned memory ----

void* VirtualAlloc(std::size_t tam) {
  if (tam == 0 || interno::virtual_alloc_fails()) return nullptr;
  return ::VirtualAlloc(nullptr, tam, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}
void VirtualFree(void* p) {
  if (p) ::VirtualFree(p, 0, MEM_RELEASE);
}

// ---- the file ----

// The file's completion port, and the system's OVERLAPPED of each request in
// flight (it must stay where it is until the request's packet is taken).
struct ArchivoDirecto::Anillo {
  struct Peticion {
    ::OVERLAPPED o{};
    OVERLAPPED* mio = nullptr;
  };
  w32::Handle puerto;
  std::map<OVERLAPPED*, std::unique_ptr<Peticion>> peticiones;
};

ArchivoDirecto::ArchivoDirecto(ArchivoDirecto&& o) noexcept { *this = std::move(o); }
ArchivoDirecto& ArchivoDirecto::operator=(ArchivoDirecto&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
    posicion_ = o.posicion_;
    anillo_ = std::move(o.anillo_);
    en_vuelo_ = std::move(o.en_vuelo_);
  }
  return *this;
}
ArchivoDirecto::~ArchivoDirecto() { close(); }

Resultado<ArchivoDirecto> ArchivoDirecto::CreateFileW(std::string_view ruta, DWORD acceso, DWORD disposicion,
                                                      DWORD flags) {
  using R = Resultado<ArchivoDirecto>;
  if (!(flags & kFileFlagNoBuffering) || !(flags & kFileFlagOverlapped)) return R::fallo(kErrorInvalidParameter);
  if (disposicion < kCreateNew || disposicion > kOpenAlways) return R::fallo(kErrorInvalidParameter);
  const bool escribe = acceso & kGenericWrite;
  if (disposicion == kCreateAlways && !escribe) return R::fallo(kErrorInvalidParameter);
  auto larga = w32::ruta_larga(ruta);
  if (!larga || larga->back() == L'\\') return R::fallo(kErrorPathNotFound);
  // The folder itself, not a link to another place (as the Linux side's
  // O_NOFOLLOW on it).
  // With its backslash, so a drive's root ("\\?\C:") is a folder too.
  const std::wstring carpeta = larga->substr(0, larga->rfind(L'\\') + 1);
  const ::DWORD a = ::GetFileAttributesW(carpeta.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT))
    return R::fallo(kErrorPathNotFound);
  if (DWORD f = interno::injected_failure(pruebas::Operacion::abrir)) return R::fallo(f);
  ::DWORD derechos = 0;
  if (acceso & kGenericRead) derechos |= GENERIC_READ;
  if (escribe) derechos |= GENERIC_WRITE;
  ::DWORD banderas = FILE_FLAG_NO_BUFFERING | FILE_FLAG_OVERLAPPED;
  if (flags & kFileFlagWriteThrough) banderas |= FILE_FLAG_WRITE_THROUGH;
  if (flags & kFileFlagDeleteOnClose) {
    banderas |= FILE_FLAG_DELETE_ON_CLOSE;
    derechos |= DELETE;
  }
  if (flags & kFileAttributeHidden) banderas |= FILE_ATTRIBUTE_HIDDEN;
  w32::Handle h(::CreateFileW(larga->c_str(), derechos, 0, nullptr, disposicion, banderas, nullptr));
  if (!h.valid()) return R::fallo(w32::ultimo_error());
  ArchivoDirecto r;
  r.anillo_ = std::make_unique<Anillo>();
  r.anillo_->puerto = w32::Handle(::CreateIoCompletionPort(h.get(), nullptr, 0, 1));
  if (!r.anillo_->puerto.valid()) return R::fallo(w32::ultimo_error());
  r.fd_ = w32::a_descriptor(h.release());
  return R(std::move(r));
}

CodigoError ArchivoDirecto::SetEndOfFile() {
  if (fd_ < 0) return kErrorInvalidHandle;
  const ::HANDLE h = w32::de_descriptor(fd_);
  ::LARGE_INTEGER p{};
  p.QuadPart = static_cast<LONGLONG>(posicion_);
  if (!::SetFilePointerEx(h, p, nullptr, FILE_BEGIN) || !::SetEndOfFile(h)) return w32::ultimo_error();
  return kErrorSuccess;
}

CodigoError ArchivoDirecto::lanzar(bool escribir, void* datos, DWORD tam, OVERLAPPED& ov) {
  auto p = std::make_unique<Anillo::Peticion>();
  p->o.Offset = static_cast<::DWORD>(ov.Offset & 0xFFFFFFFFu);
  p->o.OffsetHigh = static_cast<::DWORD>(ov.Offset >> 32);
  p->mio = &ov;
  const ::HANDLE h = w32::de_descriptor(fd_);
  const bool hecho = escribir ? ::WriteFile(h, datos, tam, nullptr, &p->o) : ::ReadFile(h, datos, tam, nullptr, &p->o);
  // Done at once or not, the port gets its packet: it is taken as any other.
  if (!hecho && ::GetLastError() != ERROR_IO_PENDING) return w32::ultimo_error();
  anillo_->peticiones[&ov] = std::move(p);
  ov.en_curso = true;
  en_vuelo_.push_back(&ov);
  return kErrorIoPending;
}

// Takes the packets that are there (or waits for one) and files each one in
// its OVERLAPPED.
CodigoError ArchivoDirecto::recoger(bool esperar) {
  ::DWORD espera = esperar ? INFINITE : 0;
  for (;;) {
    ::DWORD n = 0;
    ::ULONG_PTR clave = 0;
    ::OVERLAPPED* o = nullptr;
    const bool bien = ::GetQueuedCompletionStatus(anillo_->puerto.get(), &n, &clave, &o, espera);
    if (!o) {
      const DWORD e = w32::ultimo_error();
      return e == WAIT_TIMEOUT && espera == 0 ? kErrorSuccess : e;
    }
    auto* p = reinterpret_cast<Anillo::Peticion*>(reinterpret_cast<char*>(o) - offsetof(Anillo::Peticion, o));
    OVERLAPPED* ov = p->mio;
    ov->en_curso = false;
    if (bien) ov->transferidos = n;
    else ov->error = w32::ultimo_error();
    en_vuelo_.erase(std::remove(en_vuelo_.begin(), en_vuelo_.end(), ov), en_vuelo_.end());
    anillo_->peticiones.erase(ov);
    if (ov->hEvent) ov->hEvent->SetEvent();
    espera = 0;  // then only what is there already
  }
}

CodigoError ArchivoDirecto::CancelIoEx(OVERLAPPED* ov) {
  if (fd_ < 0) return kErrorInvalidHandle;
  if (ov ? !ov->en_curso : en_vuelo_.empty()) return kErrorNotFound;
  ::OVERLAPPED* o = nullptr;
  if (ov) {
    auto it = anillo_->peticiones.find(ov);
    if (it == anillo_->peticiones.end()) return kErrorNotFound;
    o = &it->second->o;
  }
  // A request that ended before the cancel reached it is no failure: its
  // packet is on the port.
  if (!::CancelIoEx(w32::de_descriptor(fd_), o) && ::GetLastError() != ERROR_NOT_FOUND) return w32::ultimo_error();
  return kErrorSuccess;
}

CodigoError ArchivoDirecto::close() {
  if (fd_ < 0) {
    anillo_.reset();
    return kErrorSuccess;
  }
  esperar_en_vuelo();
  anillo_.reset();
  CodigoError r = kErrorSuccess;
  if (!::CloseHandle(w32::de_descriptor(std::exchange(fd_, -1)))) r = w32::ultimo_error();
  return r;
}

}  // namespace win
