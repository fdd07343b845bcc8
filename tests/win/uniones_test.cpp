// The junction layer: a folder opened with backup semantics, and
// FSCTL_SET/GET_REPARSE_POINT checked as NTFS checks the buffer.
#include <gtest/gtest.h>

#include "win/archivos.h"
#include "win/reparse.h"
#include "win/unidad_de_prueba.h"

namespace {

std::string widen(std::string_view ascii) {
  std::string r;
  for (char c : ascii) {
    r += c;
    r += '\0';
  }
  return r;
}

// A mount-point buffer laid out by hand: substitute at 0, print name after it.
std::string buffer(std::string_view sustituto, std::string_view impreso) {
  const std::string s = widen(sustituto), p = widen(impreso);
  const std::size_t datos = s.size() + 2 + p.size() + 2 + 8;
  std::string b = {'\x03', '\x00', '\x00', '\xA0'};
  const auto put16 = [&](std::size_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
  };
  put16(datos);
  put16(0);
  put16(0);
  put16(s.size());
  put16(s.size() + 2);
  put16(p.size());
  return b + s + std::string(2, '\0') + p + std::string(2, '\0');
}

win::Resultado<win::Archivo> open_folder(const std::string& w) {
  return win::Archivo::CreateFileW(w, win::kGenericWrite, win::kOpenExisting,
                                   win::kFileFlagBackupSemantics | win::kFileFlagOpenReparsePoint);
}

TEST(Uniones, ASetBufferIsGivenBackByteForByte) {
  prueba::UnidadDePrueba u;
  win::create_directory_all(u.w("objetivo"));
  win::create_directory_all(u.w("union"));
  const std::string b = buffer("\\??\\" + u.w("objetivo") + "\\", u.w("objetivo"));
  {
    auto f = open_folder(u.w("union"));
    ASSERT_TRUE(f) << f.error();
    ASSERT_EQ(win::DeviceIoControl(*f, win::kFsctlSetReparsePoint, b, nullptr), win::kErrorSuccess);
  }
  auto f = open_folder(u.w("union"));
  ASSERT_TRUE(f);
  std::string vuelta;
  ASSERT_EQ(win::DeviceIoControl(*f, win::kFsctlGetReparsePoint, "", &vuelta), win::kErrorSuccess);
  EXPECT_EQ(vuelta, b);
  // Without backup semantics a folder still cannot be opened.
  EXPECT_FALSE(win::Archivo::CreateFileW(u.w("objetivo"), win::kGenericRead, win::kOpenExisting));
}

TEST(Uniones, BadBuffersAreRefused) {
  prueba::UnidadDePrueba u;
  win::create_directory_all(u.w("objetivo"));
  win::create_directory_all(u.w("union"));
  const std::string bueno = buffer("\\??\\" + u.w("objetivo") + "\\", u.w("objetivo"));
  std::string otra_etiqueta = bueno;
  otra_etiqueta[0] = '\x0C';
  std::string largo_mal = bueno;
  largo_mal[4] = static_cast<char>(largo_mal[4] + 2);
  std::string fuera = bueno;
  // Substitute length one character past the path buffer.
  const std::size_t pasado = (static_cast<unsigned char>(bueno[4]) | static_cast<unsigned char>(bueno[5]) << 8) - 8 + 2;
  fuera[10] = static_cast<char>(pasado & 0xFF);
  fuera[11] = static_cast<char>(pasado >> 8);
  const std::pair<std::string, std::string> malos[] = {
      {"corto", bueno.substr(0, 12)},
      {"etiqueta de enlace simbólico", otra_etiqueta},
      {"longitud de datos", largo_mal},
      {"nombre fuera del búfer", fuera},
      {"sin \\??\\", buffer(u.w("objetivo") + "\\", u.w("objetivo"))},
      {"recurso de red", buffer("\\??\\UNC\\srv\\share\\", "\\\\srv\\share")},
  };
  auto f = open_folder(u.w("union"));
  ASSERT_TRUE(f);
  for (const auto& [caso, b] : malos)
    EXPECT_EQ(win::DeviceIoControl(*f, win::kFsctlSetReparsePoint, b, nullptr), win::kErrorInvalidReparseData) << caso;
  std::string nada;
  EXPECT_EQ(win::DeviceIoControl(*f, win::kFsctlGetReparsePoint, "", &nada), win::kErrorNotAReparsePoint);
}

TEST(Uniones, AFolderWithItemsIsNotMadeAJunction) {
  prueba::UnidadDePrueba u;
  win::create_directory_all(u.w("objetivo"));
  win::create_directory_all(u.w("union"));
  u.escribir("union/algo", "x");
  auto f = open_folder(u.w("union"));
  ASSERT_TRUE(f);
  const std::string bueno = buffer("\\??\\" + u.w("objetivo") + "\\", u.w("objetivo"));
  EXPECT_EQ(win::DeviceIoControl(*f, win::kFsctlSetReparsePoint, bueno, nullptr), win::kErrorDirNotEmpty);
  EXPECT_EQ(u.leer("union/algo"), "x");
}

}  // namespace
