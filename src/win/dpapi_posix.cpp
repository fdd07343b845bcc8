#include "win/dpapi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include <sodium.h>

#include "win/entorno.h"
#include "win/interno.h"
#include "win/registro.h"

namespace win {
namespace {

constexpr std::string_view kMagia = "QDP1";
constexpr std::size_t kClave = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kEtiqueta = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// Wiped on every way out.
struct Clave {
  std::array<unsigned char, kClave> b{};
  ~Clave() { sodium_memzero(b.data(), b.size()); }
};

std::string key_file_path() { return interno::parent_of(registry_file()) + "/dpapi.clave"; }

bool read_exactly(int fd, unsigned char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

void make_folders(const std::string& carpeta) {
  for (std::size_t i = 1; i <= carpeta.size(); ++i)
    if (i == carpeta.size() || carpeta[i] == '/') ::mkdir(carpeta.substr(0, i).c_str(), 0700);
}

// The user's key file: read when it is there, else made (0600) with fresh bytes.
// Two processes racing to make it agree through O_EXCL: the loser reads the winner's.
DWORD user_key(std::array<unsigned char, kClave>& k, bool crear) {
  const std::string ruta = key_file_path();
  for (int intento = 0; intento < 2; ++intento) {
    int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      const bool ok = read_exactly(fd, k.data(), k.size());
      ::close(fd);
      return ok ? kErrorSuccess : kErrorInvalidData;
    }
    if (errno != ENOENT || !crear) return kErrorInvalidData;
    make_folders(interno::parent_of(ruta));
    const std::string temporal = ruta + "." + std::to_string(::getpid()) + ".tmp";
    fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return interno::error_for_path(errno, temporal);
    randombytes_buf(k.data(), k.size());
    const bool escrito = ::write(fd, k.data(), k.size()) == static_cast<ssize_t>(k.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // link() fails when another process made the file first: then read theirs.
    const bool puesto = escrito && ::link(temporal.c_str(), ruta.c_str()) == 0;
    ::unlink(temporal.c_str());
    if (puesto) return kErrorSuccess;
    if (!escrito) return kErrorWriteFault;
  }
  return kErrorInvalidData;
}

std::string machine_id() {
  const std::string ruta = host_variable("QUORVANE_ID_MAQUINA").value_or("/etc/machine-id");
  std::string id;
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return id;
  char b[256];
  ssize_t r;
  while ((r = ::read(fd, b, sizeof b)) > 0 && id.size() < 4096) id.append(b, static_cast<std::size_t>(r));
  ::close(fd);
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

// The user's key mixed with the machine's id: a key file copied to another
// machine opens nothing there.
DWORD blob_key(Clave& clave, bool crear) {
  if (sodium_init() < 0) return kErrorGenFailure;
  Clave usuario;
  if (const DWORD e = user_key(usuario.b, crear); e != kErrorSuccess) return e;
  const std::string id = "quorvane-dpapi\n" + machine_id();
  crypto_generichash(clave.b.data(), clave.b.size(), reinterpret_cast<const unsigned char*>(id.data()), id.size(),
                     usuario.b.data(), usuario.b.size());
  return kErrorSuccess;
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

Resultado<std::string> CryptProtectData(std::string_view datos, std::optional<std::string_view> entropia, DWORD flags) {
  if ((flags & ~kCryptprotectUiForbidden) != 0) return Resultado<std::string>::fallo(kErrorInvalidParameter);
  Clave clave;
  if (const DWORD e = blob_key(clave, true); e != kErrorSuccess) return Resultado<std::string>::fallo(e);
  const std::string_view ad = entropia.value_or("");
  std::string blob(kMagia.size() + kNonce + datos.size() + kEtiqueta, '\0');
  auto* p = reinterpret_cast<unsigned char*>(blob.data());
  kMagia.copy(blob.data(), kMagia.size());
  unsigned char* nonce = p + kMagia.size();
  randombytes_buf(nonce, kNonce);
  unsigned long long n = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonce, &n, bytes(datos), datos.size(), bytes(ad), ad.size(),
                                             nullptr, nonce, clave.b.data());
  return blob;
}

Resultado<std::string> CryptUnprotectData(std::string_view blob, std::optional<std::string_view> entropia,
                                          DWORD flags) {
  if ((flags & ~kCryptprotectUiForbidden) != 0) return Resultado<std::string>::fallo(kErrorInvalidParameter);
  if (blob.size() < kMagia.size() + kNonce + kEtiqueta || blob.substr(0, kMagia.size()) != kMagia)
    return Resultado<std::string>::fallo(kErrorInvalidData);
  Clave clave;
  if (blob_key(clave, false) != kErrorSuccess) return Resultado<std::string>::fallo(kErrorInvalidData);
  const std::string_view ad = entropia.value_or("");
  const unsigned char* nonce = bytes(blob) + kMagia.size();
  const std::size_t cifrado = blob.size() - kMagia.size() - kNonce;
  std::string claro(cifrado - kEtiqueta, '\0');
  unsigned long long n = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(claro.data()), &n, nullptr,
                                                 nonce + kNonce, cifrado, bytes(ad), ad.size(), nonce,
                                                 clave.b.data()) != 0) {
    sodium_memzero(claro.data(), claro.size());
    return Resultado<std::string>::fallo(kErrorInvalidData);
  }
  claro.resize(static_cast<std::size_t>(n));
  return claro;
}

}  // namespace win
