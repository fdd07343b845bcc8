#include "win/volumenes.h"

#include <cstdio>

#include "win/discos_fisicos.h"
#include "win/interno.h"
#include "win/montajes.h"
#include "win/unidades.h"

namespace win {

namespace {

constexpr std::string_view kPrefijo = "\\\\?\\";
constexpr std::string_view kGuid = "Volume{51755a7e-0000-0000-0000-0000000000";

bool tiene_volumen(const Unidad& u) { return !u.subst && u.tipo.value_or("fijo") != "red"; }

std::string nombre_de(char letra) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", unsigned(letra - 'A' + 1));
  return std::string(kPrefijo) + std::string(kGuid) + hex + "}\\";
}

// "Volume{...}" (without the prefix and the backslash) -> its letter.
std::optional<char> letra_de_guid(std::string_view s) {
  if (s.size() != kGuid.size() + 3 || s.substr(0, kGuid.size()) != kGuid || s.back() != '}') return std::nullopt;
  unsigned n = 0;
  for (char c : s.substr(kGuid.size(), 2)) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) return std::nullopt;
    n = n * 16 + unsigned(v);
  }
  if (n < 1 || n > 26) return std::nullopt;
  const char letra = char('A' + n - 1);
  const Unidad* u = find_drive(letra);
  if (!u || !tiene_volumen(*u)) return std::nullopt;
  return letra;
}

std::string dispositivo_de(char letra) { return "\\Device\\HarddiskVolume" + std::to_string(letra - 'A' + 1); }

CodigoError dar_nombre(char letra, std::string& nombre, std::size_t largo) {
  std::string n = nombre_de(letra);
  if (n.size() + 1 > largo) return kErrorFilenameExcedRange;
  nombre = std::move(n);
  return kErrorSuccess;
}

// Answers the device number of its volume; reads go to the letter's volume
// when one was opened.
class DispositivoVolumen : public Dispositivo {
 public:
  DispositivoVolumen(char letra, std::unique_ptr<Dispositivo> datos) : letra_(letra), datos_(std::move(datos)) {}
  CodigoError SetFilePointerEx(std::uint64_t desde) override {
    return datos_ ? datos_->SetFilePointerEx(desde) : kErrorInvalidFunction;
  }
  Resultado<std::size_t> ReadFile(void* d, std::size_t tam) override {
    return datos_ ? datos_->ReadFile(d, tam) : Resultado<std::size_t>::fallo(kErrorAccessDenied);
  }
  CodigoError DeviceIoControl(DWORD codigo, const void* e, std::size_t te, void* s, std::size_t ts,
                              DWORD& devueltos) override {
    devueltos = 0;
    if (codigo != kIoctlStorageGetDeviceNumber)
      return datos_ ? datos_->DeviceIoControl(codigo, e, te, s, ts, devueltos) : kErrorInvalidFunction;
    const Unidad* u = find_drive(letra_);
    const auto en = u ? volume_disk_of_drive(*u) : std::nullopt;
    if (!en) return kErrorInvalidFunction;
    if (!s || ts < 12) return kErrorInsufficientBuffer;
    auto* b = static_cast<unsigned char*>(s);
    const std::uint32_t campos[3] = {kFileDeviceDisk, en->numero, en->disco_entero ? 0u : 1u};
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 4; ++k) b[4 * i + k] = static_cast<unsigned char>(campos[i] >> (8 * k));
    devueltos = 12;
    return kErrorSuccess;
  }

 private:
  char letra_;
  std::unique_ptr<Dispositivo> datos_;
};

}  // namespace

Resultado<BusquedaVolumenes> BusquedaVolumenes::FindFirstVolumeW(std::string& nombre, std::size_t largo) {
  BusquedaVolumenes b;
  for (const auto& u : drive_map())
    if (tiene_volumen(u)) b.letras_.push_back(u.letra);
  for (auto& v : folder_mounted_volumes()) b.en_carpetas_.push_back(std::move(v.nombre));
  if (auto e = b.FindNextVolumeW(nombre, largo); e != kErrorSuccess) return Resultado<BusquedaVolumenes>::fallo(e);
  return b;
}

CodigoError BusquedaVolumenes::FindNextVolumeW(std::string& nombre, std::size_t largo) {
  if (siguiente_ >= letras_.size() + en_carpetas_.size()) return kErrorNoMoreFiles;
  if (siguiente_ < letras_.size()) {
    if (auto e = dar_nombre(letras_[siguiente_], nombre, largo); e != kErrorSuccess) return e;
  } else {
    const auto& n = en_carpetas_[siguiente_ - letras_.size()];
    if (n.size() + 1 > largo) return kErrorFilenameExcedRange;
    nombre = n;
  }
  ++siguiente_;
  return kErrorSuccess;
}

Resultado<std::string> QueryDosDeviceW(std::string_view nombre, std::size_t largo) {
  std::optional<char> letra;
  if (nombre.size() == 2 && nombre[1] == ':') {
    const Unidad* u = find_drive(nombre[0]);
    if (u && tiene_volumen(*u)) letra = u->letra;
  } else {
    letra = letra_de_guid(nombre);
  }
  if (!letra) return Resultado<std::string>::fallo(kErrorFileNotFound);
  std::string d = dispositivo_de(*letra);
  // The answer is a list of names ending in two NULs.
  if (d.size() + 2 > largo) return Resultado<std::string>::fallo(kErrorInsufficientBuffer);
  return d;
}

Resultado<std::vector<std::string>> GetVolumePathNamesForVolumeNameW(std::string_view nombre, std::size_t largo) {
  using R = Resultado<std::vector<std::string>>;
  if (nombre.substr(0, kPrefijo.size()) != kPrefijo || nombre.empty() || nombre.back() != '\\')
    return R::fallo(kErrorInvalidName);
  auto letra = letra_de_guid(nombre.substr(kPrefijo.size(), nombre.size() - kPrefijo.size() - 1));
  std::vector<std::string> r;
  if (letra) {
    r.push_back(std::string(1, *letra) + ":\\");
  } else {
    for (const auto& v : folder_mounted_volumes())
      if (v.nombre == nombre) r.push_back(v.punto);
    if (r.empty()) return R::fallo(kErrorInvalidName);
  }
  std::size_t usados = 1;
  for (const auto& p : r) usados += p.size() + 1;
  if (usados > largo) return R::fallo(kErrorMoreData);
  return r;
}

std::optional<char> drive_of_volume_name(std::string_view nombre) {
  if (nombre.substr(0, kPrefijo.size()) != kPrefijo) return std::nullopt;
  return letra_de_guid(nombre.substr(kPrefijo.size()));
}

Resultado<std::unique_ptr<Dispositivo>> open_volume_by_name(char letra, DWORD acceso, DWORD compartir, DWORD flags) {
  using R = Resultado<std::unique_ptr<Dispositivo>>;
  std::unique_ptr<Dispositivo> datos;
  if (acceso != 0) {
    auto r = Dispositivo::CreateFileW(std::string("\\\\.\\") + letra + ":", acceso, compartir, flags);
    if (!r) return R::fallo(r.error());
    datos = std::move(*r);
  }
  return R(std::make_unique<DispositivoVolumen>(letra, std::move(datos)));
}

}  // namespace win
