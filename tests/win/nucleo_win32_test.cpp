// The layer's core on the real Win32 API: paths, drives, environment, files,
// identity. Expected values come from the system's own calls or from files
// these tests make by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comun/orden.h"
#include "win/archivos.h"
#include "win/conexiones.h"
#include "win/dpapi.h"
#include "win/entorno.h"
#include "win/errores.h"
#include "win/memoria.h"
#include "win/proceso.h"
#include "win/pruebas.h"
#include "win/registro.h"
#include "win/tuberia_nombrada.h"
#include "win/interno_win32.h"
#include "win/rutas.h"
#include "win/unidad_de_prueba.h"
#include "win/unidades.h"

namespace {

TEST(RutasWin32, FormaCanonicaYLoQueNoEsRuta) {
  struct Caso {
    std::string entra, sale;
  } casos[] = {
      {"c:/a/./b/../c", "C:\\a\\c"},
      {"C:\\dir.. \\x", "C:\\dir\\x"},  // trailing dots and blanks dropped
      {"\\\\?\\C:\\dir.", "C:\\dir."},  // but not after \\?\ (a literal name)
      {"C:", "C:\\"},
      {"C:\\..\\..", "C:\\"},
  };
  for (const auto& c : casos) EXPECT_EQ(win::host_path(c.entra).value_or("?"), c.sale) << c.entra;
  for (const std::string& malo : std::initializer_list<std::string>{"perfil\\x", "\\\\server\\share\\x", "C:relativa",
                                                                    "", std::string("C:\\a\0b", 6)})
    EXPECT_FALSE(win::host_path(malo)) << malo;
  // A letter the system does not have.
  for (char l = 'Y'; l > 'D'; --l) {
    if (::GetLogicalDrives() & (1u << (l - 'A'))) continue;
    EXPECT_FALSE(win::host_path(std::string(1, l) + ":\\x")) << l;
    break;
  }
}

TEST(RutasWin32, NombresSinMayusculasComoNtfs) {
  struct Caso {
    const char* a;
    const char* b;
    bool iguales;
  } casos[] = {
      {"User Data", "user data", true}, {"ÁRBOL", "árbol", true},  {"Ωμέγα", "ΩΜΈΓΑ", true},
      {"straße", "STRASSE", false},     {"Ä", "a", false},         {"cache", "caches", false},
      {"a\xff", "A\xff", true},         {"a\xff", "a\xfe", false},
  };
  for (const auto& c : casos) EXPECT_EQ(win::names_equal_ignore_case(c.a, c.b), c.iguales) << c.a << " / " << c.b;
}

// "Volume Serial Number is 1234-ABCD" as cmd's VOL prints it.
std::optional<std::uint32_t> serie_de_vol(char letra) {
  const std::string t = externo::salida(std::string("cmd /c vol ") + letra + ":");
  const auto p = t.find('-', t.size() >= 9 ? t.size() - 9 : 0);
  if (p == std::string::npos || p < 4 || p + 5 > t.size()) return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(t.substr(p - 4, 4) + t.substr(p + 1, 4), nullptr, 16));
}

TEST(UnidadesWin32, LasLetrasDelSistemaConSuVolumen) {
  const ::DWORD bits = ::GetLogicalDrives();
  EXPECT_EQ(win::GetLogicalDrives(), bits);
  std::uint32_t vistos = 0;
  for (const auto& u : win::drive_map()) vistos |= 1u << (u.letra - 'A');
  EXPECT_EQ(vistos, bits);
  const win::Unidad* c = win::find_drive('c');
  ASSERT_TRUE(c);
  EXPECT_EQ(c->carpeta, "C:\\");
  EXPECT_FALSE(c->subst);
  EXPECT_EQ(c->tipo.value_or("?"), "fijo");
  EXPECT_FALSE(c->sistema.value_or("").empty());
  EXPECT_EQ(c->serie, serie_de_vol('C'));
  EXPECT_NE(c->carpeta_nodo, 0u);  // the root as it stood when the map loaded
  EXPECT_FALSE(win::find_drive('?'));
}

TEST(EntornoWin32, LosCambiosLlegamAlHijoYSeOlvidan) {
  ASSERT_FALSE(win::GetEnvironmentVariableW("QUORVANE_PRUEBA_VARIABLE"));
  win::SetEnvironmentVariableW("QUORVANE_PRUEBA_VARIABLE", "valor ñ");
  EXPECT_EQ(win::GetEnvironmentVariableW("quorvane_prueba_variable").value_or("?"), "valor ñ");
  EXPECT_EQ(win::environment_overrides().count("QUORVANE_PRUEBA_VARIABLE"), 1u);
  // A child sees it: the process environment itself changed.
  win::SetEnvironmentVariableW("QUORVANE_PRUEBA_ASCII", "hola");
  EXPECT_EQ(externo::salida("cmd /c echo %QUORVANE_PRUEBA_ASCII%"), "hola");
  win::forget_environment_changes_for_test();
  EXPECT_FALSE(win::GetEnvironmentVariableW("QUORVANE_PRUEBA_VARIABLE"));
  EXPECT_TRUE(win::environment_overrides().empty());
  // Known folders and the folders the system names in its variables agree
  // (windir: in test programs SystemRoot is the stand-in tools' folder).
  EXPECT_TRUE(win::names_equal_ignore_case(win::SHGetKnownFolderPath("Windows").value_or("?"),
                                           win::GetEnvironmentVariableW("windir").value_or("!")));
  EXPECT_TRUE(win::names_equal_ignore_case(win::SHGetKnownFolderPath("Profile").value_or("?"),
                                           win::GetEnvironmentVariableW("USERPROFILE").value_or("!")));
  EXPECT_EQ(win::GetTempPathW().back(), '\\');
  EXPECT_FALSE(win::SHGetKnownFolderPath("NoExiste"));
  EXPECT_TRUE(win::process_is_running(win::GetCurrentProcessId()));
  const std::string exe = win::executable_path().value_or("");
  EXPECT_TRUE(exe.size() > 4 && win::names_equal_ignore_case(exe.substr(exe.size() - 4), ".exe")) << exe;
}

TEST(ArchivosWin32, DatosTamanosYListado) {
  prueba::UnidadDePrueba t;
  ASSERT_EQ(win::create_directory_all(t.w("a\\b\\c")), 0u);
  ASSERT_EQ(win::write_file_bytes(t.w("a\\uno.txt"), "12345"), 0u);
  ASSERT_EQ(win::write_file_bytes(t.w("a\\ñandú.bin"), std::string(70000, 'x')), 0u);
  EXPECT_EQ(win::read_file_bytes(t.w("A\\UNO.TXT")).valor_o("?"), "12345");
  std::map<std::string, win::WIN32_FIND_DATAW> vistos;
  {
    // Closed before the removal below: an open folder handle keeps the folder
    // until it closes.
    auto f = win::FindFirstFileExW(t.w("a"));
    ASSERT_TRUE(f);
    win::WIN32_FIND_DATAW e;
    while (f->FindNextFileW(e)) vistos[e.cFileName] = e;
    EXPECT_EQ(f->error(), win::kErrorNoMoreFiles);
  }
  ASSERT_EQ(vistos.size(), 3u);  // no "." or ".."
  EXPECT_EQ(vistos["uno.txt"].nFileSize, 5u);
  EXPECT_EQ(vistos["ñandú.bin"].nFileSize, 70000u);
  EXPECT_TRUE(vistos["b"].dwFileAttributes & win::kFileAttributeDirectory);
  EXPECT_EQ(vistos["b"].nFileSize, 0u);
  auto i = win::GetFileInformation(t.w("a\\ñandú.bin"));
  ASSERT_TRUE(i);
  EXPECT_EQ(i->tam, 70000u);
  EXPECT_EQ(i->escrito, vistos["ñandú.bin"].ftLastWriteTime);
  EXPECT_FALSE(win::FindFirstFileExW(t.w("a\\uno.txt")));
  EXPECT_EQ(win::FindFirstFileExW(t.w("nada")).error(), win::kErrorFileNotFound);
  ASSERT_EQ(win::SetFileAttributesW(t.w("a\\b\\c"), win::kFileAttributeReadonly), 0u);
  EXPECT_EQ(win::remove_directory_all(t.w("a")), 0u);
  EXPECT_FALSE(win::path_exists(t.w("a")));
  EXPECT_EQ(win::remove_directory_all(t.w("a")), win::kErrorFileNotFound);
}

TEST(ArchivosWin32, CodigosDeError) {
  prueba::UnidadDePrueba t;
  ASSERT_EQ(win::write_file_bytes(t.w("f"), "x"), 0u);
  ASSERT_EQ(win::CreateDirectoryW(t.w("d")), 0u);
  ASSERT_EQ(win::write_file_bytes(t.w("d\\dentro"), "x"), 0u);
  using win::Archivo;
  struct Caso {
    const char* que;
    win::DWORD obtenido, esperado;
  } casos[] = {
      {"missing file", Archivo::CreateFileW(t.w("no"), win::kGenericRead, win::kOpenExisting).error(), 2},
      {"missing folder", Archivo::CreateFileW(t.w("no\\f"), win::kGenericRead, win::kOpenExisting).error(), 3},
      {"create new over a file", Archivo::CreateFileW(t.w("f"), win::kGenericWrite, win::kCreateNew).error(), 80},
      {"folder as a file", Archivo::CreateFileW(t.w("d"), win::kGenericRead, win::kOpenExisting).error(), 5},
      {"folder again", win::CreateDirectoryW(t.w("d")), 183},
      {"folder not empty", win::RemoveDirectoryW(t.w("d")), 145},
      {"relative path", win::DeleteFileW("f"), 3},
      {"bad disposition", Archivo::CreateFileW(t.w("f"), win::kGenericRead, 9).error(), 87},
  };
  for (const auto& c : casos) EXPECT_EQ(c.obtenido, c.esperado) << c.que;
  // Read-only: no writing, no deleting, until the mark goes.
  ASSERT_EQ(win::SetFileAttributesW(t.w("f"), win::kFileAttributeReadonly), 0u);
  EXPECT_EQ(win::GetFileAttributesW(t.w("f")).valor_o(0) & win::kFileAttributeReadonly, win::kFileAttributeReadonly);
  EXPECT_EQ(win::DeleteFileW(t.w("f")), 5u);
  EXPECT_EQ(win::SetFileAttributesW(t.w("f"), win::kFileAttributeNormal), 0u);
  EXPECT_EQ(win::DeleteFileW(t.w("f")), 0u);
  EXPECT_EQ(win::format_os_error(5), "Access is denied. (os error 5)");
  // The owner's own file and folder: written, read back and removed by it.
  auto propio =
      Archivo::CreateFileW(t.w("propio"), win::kGenericWrite, win::kCreateNew, win::Seguridad::solo_propietario);
  ASSERT_TRUE(propio);
  ASSERT_EQ(propio->write_all("mio"), 0u);
  ASSERT_EQ(propio->close(), 0u);
  EXPECT_EQ(win::read_file_bytes(t.w("propio")).valor_o("?"), "mio");
  EXPECT_EQ(win::DeleteFileW(t.w("propio")), 0u);
  ASSERT_EQ(win::CreateDirectoryW(t.w("privada"), win::Seguridad::solo_propietario), 0u);
  ASSERT_EQ(win::write_file_bytes(t.w("privada\\dentro"), "x"), 0u);
  EXPECT_EQ(win::remove_directory_all(t.w("privada")), 0u);
  EXPECT_FALSE(win::path_exists(t.w("privada")));
}

TEST(ArchivosWin32, IdentidadPorHandleYEnlacesDuros) {
  prueba::UnidadDePrueba t;
  ASSERT_EQ(win::write_file_bytes(t.w("original"), "datos"), 0u);
  ASSERT_EQ(win::write_file_bytes(t.w("otro"), "datos"), 0u);
  ASSERT_EQ(win::CreateHardLinkW(t.w("enlace"), t.w("original"), true), 0u);
  auto a = win::GetFileInformation(t.w("original"));
  auto b = win::GetFileInformation(t.w("ENLACE"));
  auto c = win::GetFileInformation(t.w("otro"));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->id_archivo, b->id_archivo);
  EXPECT_EQ(a->serie_volumen, b->serie_volumen);
  EXPECT_EQ(a->enlaces, 2u);
  EXPECT_NE(a->id_archivo, c->id_archivo);
  EXPECT_EQ(win::CreateHardLinkW(t.w("enlace"), t.w("otro")), 183u);
  // The handle names the file it holds wherever it goes.
  auto h = win::Archivo::CreateFileW(t.w("original"), win::kGenericRead, win::kOpenExisting);
  ASSERT_TRUE(h);
  auto ih = h->GetFileInformationByHandle();
  ASSERT_TRUE(ih);
  EXPECT_EQ(ih->id_archivo, a->id_archivo);
  EXPECT_EQ(ih->serie_volumen, a->serie_volumen);
  EXPECT_NE(h->rename_open(t.w("otro"), false), 0u);  // never replaces unless asked
  EXPECT_EQ(win::read_file_bytes(t.w("otro")).valor_o("?"), "datos");
  ASSERT_EQ(h->rename_open(t.w("movido"), false), 0u);
  EXPECT_FALSE(win::path_exists(t.w("original")));
  EXPECT_EQ(win::GetFileInformation(t.w("movido"))->id_archivo, a->id_archivo);
}

TEST(ArchivosWin32, ElHandleDiceDondeEstaTrasMoverlo) {
  prueba::UnidadDePrueba t;
  ASSERT_EQ(win::write_file_bytes(t.w("original"), "datos"), 0u);
  auto h = win::Archivo::CreateFileW(t.w("original"), win::kGenericRead, win::kOpenExisting);
  ASSERT_TRUE(h);
  ASSERT_EQ(h->rename_open(t.w("movido"), false), 0u);
  auto donde = h->GetFinalPathNameByHandleW();
  ASSERT_TRUE(donde);
  EXPECT_TRUE(win::names_equal_ignore_case(*donde, t.w("movido"))) << *donde;
}

TEST(ArchivosWin32, SoloLecturaNoSeAbreParaEscribir) {
  prueba::UnidadDePrueba t;
  ASSERT_EQ(win::write_file_bytes(t.w("f"), "x"), 0u);
  ASSERT_EQ(win::SetFileAttributesW(t.w("f"), win::kFileAttributeReadonly), 0u);
  EXPECT_EQ(win::Archivo::CreateFileW(t.w("f"), win::kGenericWrite, win::kOpenExisting).error(), 5u);
  EXPECT_EQ(win::SetFileAttributesW(t.w("f"), win::kFileAttributeNormal), 0u);
}

TEST(ArchivosWin32, EscrituraLecturaPosicionadaYTiempos) {
  prueba::UnidadDePrueba t;
  auto f = win::Archivo::CreateFileW(t.w("f"), win::kGenericRead | win::kGenericWrite, win::kCreateAlways);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->write_all("0123456789"), 0u);
  EXPECT_EQ(f->GetFileSizeEx().valor_o(0), 10u);
  char b[4] = {};
  ASSERT_EQ(f->read_at(6, b, 4).valor_o(0), 4u);
  EXPECT_EQ(std::string(b, 4), "6789");
  // A positioned read leaves the handle's own position where it was.
  ASSERT_EQ(f->SetFilePointerEx(2), 0u);
  ASSERT_EQ(f->read_at(0, b, 1).valor_o(0), 1u);
  ASSERT_EQ(f->ReadFile(b, 2).valor_o(0), 2u);
  EXPECT_EQ(std::string(b, 2), "23");
  EXPECT_EQ(f->FlushFileBuffers(), 0u);
  const win::FileTime cuando = win::kFiletimeUnixEpoch + 1700000000ULL * 10000000ULL;
  EXPECT_EQ(f->SetFileTime(cuando), 0u);
  EXPECT_EQ(f->SetFileTime(0), win::kErrorInvalidParameter);
  ASSERT_EQ(f->close(), 0u);
  EXPECT_EQ(win::GetFileInformation(t.w("f"))->escrito, cuando);
  // Read-only handles cannot flush.
  auto r = win::Archivo::CreateFileW(t.w("f"), win::kGenericRead, win::kOpenExisting);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->FlushFileBuffers(), win::kErrorAccessDenied);
}

TEST(ArchivosWin32, CopiaConProgresoYCancelacion) {
  prueba::UnidadDePrueba t;
  const std::string datos(3 * 1024 * 1024 + 17, 'q');
  ASSERT_EQ(win::write_file_bytes(t.w("grande"), datos), 0u);
  std::uint64_t total = 0, hecho = 0;
  ASSERT_EQ(win::CopyFileExW(
                t.w("grande"), t.w("copia"),
                [&](std::uint64_t a, std::uint64_t b) {
                  total = a;
                  hecho = b;
                  return win::kProgressContinue;
                },
                nullptr, win::kCopyFileFailIfExists),
            0u);
  EXPECT_EQ(total, datos.size());
  EXPECT_EQ(hecho, datos.size());
  EXPECT_EQ(win::read_file_bytes(t.w("copia")).valor_o(""), datos);
  EXPECT_EQ(win::CopyFileW(t.w("grande"), t.w("copia"), true), win::kErrorFileExists);
  std::atomic<bool> parar{false};
  const auto e = win::CopyFileExW(
      t.w("grande"), t.w("cortada"),
      [&](std::uint64_t, std::uint64_t) {
        parar = true;
        return win::kProgressContinue;
      },
      &parar, 0);
  EXPECT_EQ(e, win::kErrorRequestAborted);
  EXPECT_FALSE(win::path_exists(t.w("cortada")));  // no half copy stays
  auto espacio = win::GetDiskFreeSpaceExW(t.w());
  ASSERT_TRUE(espacio);
  EXPECT_GT(espacio->total, 0u);
  EXPECT_LE(espacio->libre, espacio->total);
}

TEST(DpapiWin32, VaYVuelveSoloConLaMismaEntropia) {
  const std::string secreto("clave \0 con nulo", 17);
  auto blob = win::CryptProtectData(secreto, "sal", win::kCryptprotectUiForbidden);
  ASSERT_TRUE(blob) << blob.error();
  EXPECT_EQ(blob->find(secreto), std::string::npos);  // not kept in the clear
  EXPECT_EQ(win::CryptUnprotectData(*blob, "sal", 0).valor_o("?"), secreto);
  EXPECT_EQ(win::CryptUnprotectData(*blob, "otra", 0).error(), 13u);
  EXPECT_EQ(win::CryptUnprotectData(*blob, std::nullopt, 0).error(), 13u);
  std::string dañado = *blob;
  dañado[dañado.size() / 2] ^= 0x5A;
  EXPECT_EQ(win::CryptUnprotectData(dañado, "sal", 0).error(), 13u);
  EXPECT_EQ(win::CryptProtectData(secreto, std::nullopt, 0x4).error(), win::kErrorInvalidParameter);
}

TEST(RegistroWin32, ElDelSistemaConSusBytesYSusCodigos) {
  const std::string ruta = "Software\\QuorvanePrueba" + std::to_string(::GetCurrentProcessId());
  bool creada = false;
  auto k = win::RegCreateKeyExW(win::kHkeyCurrentUser, ruta + "\\hija", win::kKeyAllAccess | win::kDelete, &creada);
  ASSERT_TRUE(k) << k.error();
  EXPECT_TRUE(creada);
  ASSERT_EQ(win::RegSetValueExW(*k, "Nombre", win::kRegSz, std::string("h\0o\0l\0a\0\0\0", 10)), 0u);
  ASSERT_EQ(win::RegSetValueExW(*k, "N", win::kRegDword, std::string("\x07\0\0\0", 4)), 0u);
  // reg.exe reads what the layer wrote, and the layer what reg.exe wrote.
  const std::string clave = "HKCU\\" + ruta + "\\hija";
  const std::string visto = externo::salida("reg query " + clave + " /v Nombre");
  EXPECT_NE(visto.find("REG_SZ"), std::string::npos) << visto;
  EXPECT_NE(visto.find("hola"), std::string::npos) << visto;
  ASSERT_EQ(externo::codigo("reg add " + clave + " /v Otro /t REG_SZ /d ab /f"), 0);
  auto otro = win::RegQueryValueExW(*k, "otro");  // names without case
  ASSERT_TRUE(otro);
  EXPECT_EQ(otro->tipo, win::kRegSz);
  EXPECT_EQ(otro->datos, std::string("a\0b\0\0\0", 6));
  EXPECT_EQ(win::RegQueryValueExW(*k, "N")->datos, std::string("\x07\0\0\0", 4));
  EXPECT_EQ(win::RegQueryValueExW(*k, "falta").error(), win::kErrorFileNotFound);
  auto info = win::RegQueryInfoKeyW(*k);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->valores, 3u);
  EXPECT_EQ(info->subclaves, 0u);
  auto padre = win::RegOpenKeyExW(win::kHkeyCurrentUser, ruta, win::kKeyRead);
  ASSERT_TRUE(padre);
  EXPECT_EQ(win::RegEnumKeyExW(*padre, 0).valor_o("?"), "hija");
  EXPECT_EQ(win::RegEnumKeyExW(*padre, 1).error(), win::kErrorNoMoreItems);
  EXPECT_EQ(win::RegSetValueExW(*padre, "x", win::kRegSz, std::string(2, '\0')), win::kErrorAccessDenied);
  EXPECT_EQ(win::RegOpenKeyExW(*padre, "no", win::kKeyRead).error(), win::kErrorFileNotFound);
  auto todo = win::RegOpenKeyExW(win::kHkeyCurrentUser, "Software", win::kKeyAllAccess | win::kDelete);
  ASSERT_TRUE(todo);
  ASSERT_EQ(win::RegDeleteTreeW(*todo, ruta.substr(9)), 0u);
  EXPECT_EQ(win::RegQueryValueExW(*k, "N").error(), win::kErrorKeyDeleted);
  EXPECT_NE(externo::codigo("reg query HKCU\\" + ruta), 0);
}

win::InicioProceso con_cmd(std::vector<std::string> argumentos) {
  win::InicioProceso i;
  i.programa = win::GetSystemDirectoryW() + "\\cmd.exe";
  i.argumentos = std::move(argumentos);
  return i;
}

TEST(ProcesoWin32, SalidaEntornoCarpetaYCodigoDeTreintaYDosBits) {
  prueba::UnidadDePrueba t;
  auto i = con_cmd({"/c", "echo %QV_PRUEBA%& cd& exit 1223"});
  i.entorno = {{"QV_PRUEBA", "desde el padre"}};
  i.carpeta = t.w();
  auto p = win::Proceso::CreateProcessW(i);
  ASSERT_TRUE(p) << p.error();
  auto salida = p->take_stdout();
  ASSERT_TRUE(salida);
  EXPECT_FALSE(p->take_stdout());  // once
  const std::string texto = salida->read_to_end().valor_o("?");
  EXPECT_EQ(p->WaitForSingleObject(), win::kWaitObject0);
  EXPECT_EQ(p->GetExitCodeProcess().valor_o(0), 1223u);  // ERROR_CANCELLED passes whole
  EXPECT_NE(texto.find("desde el padre"), std::string::npos) << texto;
  std::string carpeta = t.w();
  carpeta.pop_back();
  EXPECT_NE(texto.find(carpeta), std::string::npos) << texto;
  EXPECT_EQ(win::Proceso::CreateProcessW(con_cmd({})).ok(), true);
  win::InicioProceso falta;
  falta.programa = t.w("no.exe");
  EXPECT_EQ(win::Proceso::CreateProcessW(falta).error(), win::kErrorFileNotFound);
}

TEST(ProcesoWin32, TerminarAcabaElHijoConSuCodigo) {
  auto p = win::Proceso::CreateProcessW(con_cmd({"/c", "for /l %i in (1,0,2) do @rem"}));
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->GetExitCodeProcess().valor_o(0), win::kStillActive);
  EXPECT_EQ(p->WaitForSingleObject(0), win::kWaitTimeout);
  ASSERT_EQ(p->TerminateProcess(7), 0u);
  EXPECT_EQ(p->WaitForSingleObject(), win::kWaitObject0);
  EXPECT_EQ(p->GetExitCodeProcess().valor_o(0), 7u);
  EXPECT_EQ(p->TerminateProcess(8), win::kErrorAccessDenied);  // already ended
}

TEST(TuberiaWin32, UnServidorUnClienteYSuProceso) {
  const std::string nombre = "\\\\.\\pipe\\quorvane-prueba-" + std::to_string(::GetCurrentProcessId());
  using win::TuberiaCliente;
  using win::TuberiaServidor;
  EXPECT_EQ(TuberiaCliente::CreateFileW(nombre, win::kGenericWrite, 0, 0).error(), win::kErrorFileNotFound);
  auto s = TuberiaServidor::CreateNamedPipeW(nombre, win::kPipeAccessInbound | win::kFileFlagFirstPipeInstance,
                                             win::kPipeTypeByte | win::kPipeWait, 1, 4096, 4096, 0);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(TuberiaServidor::CreateNamedPipeW(nombre, win::kPipeAccessInbound | win::kFileFlagFirstPipeInstance, 0, 1,
                                              4096, 4096, 0)
                .error(),
            win::kErrorAccessDenied);
  auto c = TuberiaCliente::CreateFileW(nombre, win::kGenericWrite, 0,
                                       win::kSecuritySqosPresent | win::kSecurityIdentification);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ((*s)->ConnectNamedPipe(), win::kErrorPipeConnected);  // it came before the wait
  EXPECT_EQ(TuberiaCliente::CreateFileW(nombre, win::kGenericWrite, 0, 0).error(), win::kErrorPipeBusy);
  ASSERT_EQ((*c)->WriteFile("hola", 4).valor_o(0), 4u);
  char b[8] = {};
  ASSERT_EQ((*s)->ReadFile(b, sizeof b).valor_o(0), 4u);
  EXPECT_EQ(std::string(b, 4), "hola");
  EXPECT_EQ((*s)->GetNamedPipeClientProcessId().valor_o(0), ::GetCurrentProcessId());
  c->reset();
  EXPECT_EQ((*s)->ReadFile(b, sizeof b).error(), win::kErrorBrokenPipe);
  // Dropped, the name takes a new client; a wait ends when it comes.
  ASSERT_EQ((*s)->DisconnectNamedPipe(), 0u);
  std::thread otro([&] {
    for (int i = 0; i < 1000; ++i) {
      if (auto d = TuberiaCliente::CreateFileW(nombre, win::kGenericWrite, 0, 0)) {
        (*d)->WriteFile("x", 1);
        return;
      }
      ::Sleep(5);
    }
  });
  const auto e = (*s)->ConnectNamedPipe();
  EXPECT_TRUE(e == 0u || e == win::kErrorPipeConnected) << e;
  EXPECT_EQ((*s)->ReadFile(b, sizeof b).valor_o(0), 1u);
  otro.join();
}

TEST(ProcesoWin32, UnHijoDesciendeDeSuPadre) {
  auto p = win::Proceso::CreateProcessW(con_cmd({"/c", "for /l %i in (1,0,2) do @rem"}));
  ASSERT_TRUE(p);
  const auto yo = win::GetCurrentProcessId();
  EXPECT_TRUE(win::process_descends_from(p->GetProcessId(), yo));
  EXPECT_FALSE(win::process_descends_from(yo, p->GetProcessId()));
  EXPECT_TRUE(win::process_descends_from(yo, yo));
  p->TerminateProcess(1);
  p->WaitForSingleObject();
}

TEST(ConexionesWin32, UnParQueDespiertaUnaEsperaYSeCierra) {
  win::SOCKET par[2];
  ASSERT_TRUE(win::socket_pair(par));
  win::WSAPOLLFD p{par[1], win::kPollRdNorm, 0};
  EXPECT_EQ(win::WSAPoll(&p, 1, 0), 0);  // nothing yet
  std::thread otro([&] { win::send(par[0], "hola", 4); });
  EXPECT_EQ(win::WSAPoll(&p, 1, -1), 1);
  EXPECT_TRUE(p.revents & win::kPollRdNorm);
  otro.join();
  char b[8] = {};
  EXPECT_EQ(win::recv(par[1], b, 2, win::kMsgPeek), 2);  // peeking leaves it there
  EXPECT_EQ(win::recv(par[1], b, sizeof b), 4);
  EXPECT_EQ(std::string(b, 4), "hola");
  std::string ip;
  int puerto = 0, puerto_otro = 0;
  ASSERT_TRUE(win::socket_address(par[1], false, ip, puerto));
  EXPECT_EQ(ip, "127.0.0.1");
  ASSERT_TRUE(win::socket_address(par[0], true, ip, puerto_otro));
  EXPECT_EQ(puerto, puerto_otro);
  EXPECT_EQ(win::shutdown(par[0], win::kSdSend), 0);
  EXPECT_EQ(win::recv(par[1], b, sizeof b), 0);  // the peer's end
  EXPECT_EQ(win::closesocket(par[0]), 0);
  EXPECT_EQ(win::closesocket(par[1]), 0);
  EXPECT_EQ(win::connect_loopback(puerto), win::kInvalidSocket);  // nobody listens there now
}

TEST(MemoriaWin32, ElPicoCreceConLoQueSeToca) {
  const auto antes = win::GetProcessMemoryInfo().PeakWorkingSetSize;
  EXPECT_GT(antes, 0u);
  constexpr std::size_t kTam = 64u << 20;
  std::vector<char> bloque(kTam, 1);  // every page touched
  const auto despues = win::GetProcessMemoryInfo().PeakWorkingSetSize;
  EXPECT_GE(despues, antes);
  EXPECT_GE(despues, kTam);
  EXPECT_EQ(bloque[kTam - 1], 1);
}

}  // namespace
