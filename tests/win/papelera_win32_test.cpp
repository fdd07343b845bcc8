// Windows' Recycle Bin on the real Win32 API. The bins read here are made by
// hand under a drive of the map file (a letter standing for a test folder),
// their records laid out as documented; sending goes through the system's
// shell, whose own bin Wine keeps elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "win/archivos.h"
#include "win/bajo_raiz.h"
#include "win/entorno.h"
#include "win/interno_win32.h"
#include "win/papelera.h"
#include "win/papelera_envio.h"
#include "win/rutas.h"
#include "win/unidad_de_prueba.h"
#include "win/unidades.h"

namespace {

void poner(std::string& b, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A version 2 record: version, size, deletion FILETIME, length with NUL, path.
std::string registro(std::uint64_t bytes, std::uint64_t ft, const std::string& ruta) {
  const std::wstring w = win::w32::ancho(ruta);
  std::string b;
  poner(b, 2, 8);
  poner(b, bytes, 8);
  poner(b, ft, 8);
  poner(b, w.size() + 1, 4);
  for (wchar_t c : w) poner(b, static_cast<std::uint16_t>(c), 2);
  poner(b, 0, 2);
  return b;
}

std::string sid() {
  ::HANDLE t = nullptr;
  EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &t));
  std::vector<std::uint64_t> b(256);
  ::DWORD n = 0;
  EXPECT_TRUE(::GetTokenInformation(t, TokenUser, b.data(), static_cast<::DWORD>(b.size() * 8), &n));
  ::CloseHandle(t);
  LPWSTR s = nullptr;
  EXPECT_TRUE(::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(b.data())->User.Sid, &s));
  std::string r = win::w32::utf8(s);
  ::LocalFree(s);
  return r;
}

// 2026-01-02 03:04:05 UTC: 1767323045 s after 1970.
constexpr std::int64_t kUnix = 1767323045;
constexpr std::uint64_t kFt = static_cast<std::uint64_t>(kUnix) * 10000000ULL + 116444736000000000ULL;

// T: of a map file stands for the test folder; its bin is made by hand.
class PapeleraWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    // U: is the same folder again: its bin is read once.
    const std::string carpeta = nlohmann_texto(t.h("unidad"));
    t.escribir("mapa.json", "{\"T\": {\"carpeta\": " + carpeta + "}, \"U\": {\"carpeta\": " + carpeta + "}}");
    win::create_directory_all(t.h("unidad\\docs"));
    win::SetEnvironmentVariableW("QUORVANE_UNIDADES", t.h("mapa.json"));
    win::reload_drive_map();
    bin = "T:\\$Recycle.Bin\\" + sid();
    ASSERT_EQ(win::create_directory_all(bin), win::kErrorSuccess);
  }
  static std::string nlohmann_texto(const std::string& s) {
    std::string r = "\"";
    for (char c : s) r += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return r + "\"";
  }
  void entrada(const std::string& nombre, const std::string& original, std::uint64_t bytes, bool item = true) {
    ASSERT_EQ(win::write_file_bytes(bin + "\\$I" + nombre, registro(bytes, kFt, original)), win::kErrorSuccess);
    if (item) {
      ASSERT_EQ(win::write_file_bytes(bin + "\\$R" + nombre, "contenido de " + nombre), win::kErrorSuccess);
    }
  }
  static const win::EntradaPapelera* buscar(const std::vector<win::EntradaPapelera>& v, const std::string& n) {
    auto it = std::find_if(v.begin(), v.end(), [&](const auto& e) { return e.nombre == n; });
    return it == v.end() ? nullptr : &*it;
  }
  bool existe(const std::string& ruta) { return static_cast<bool>(win::GetFileAttributesW(ruta)); }

  prueba::UnidadDePrueba t;
  std::string bin;
};

TEST_F(PapeleraWin32, RecordsAreListedCountedAndEmptied) {
  entrada("AB12CD3.txt", "T:\\docs\\a.txt", 1000);
  entrada("EF45GH6", "T:\\docs\\carpeta", 250, false);
  ASSERT_EQ(win::create_directory_all(bin + "\\$REF45GH6\\sub"), win::kErrorSuccess);  // a folder item
  ASSERT_EQ(win::write_file_bytes(bin + "\\$REF45GH6\\sub\\x", "12345"), win::kErrorSuccess);
  entrada("SOLO123.txt", "T:\\docs\\solo.txt", 7, false);  // record without item
  ASSERT_EQ(win::write_file_bytes(bin + "\\$IMALO123", "no es un registro"), win::kErrorSuccess);
  ASSERT_EQ(win::write_file_bytes(bin + "\\$RMALO123", "x"), win::kErrorSuccess);

  const auto e = win::list_trash_entries();
  ASSERT_EQ(e.size(), 2u);
  const auto* a = buscar(e, "AB12CD3.txt");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->papelera, bin);
  EXPECT_EQ(a->original, "T:\\docs\\a.txt");
  EXPECT_EQ(a->unidad, 'T');
  EXPECT_EQ(a->bytes, 1000u);  // the record's, as the shell counts it
  EXPECT_EQ(a->fecha, kUnix);
  ASSERT_TRUE(buscar(e, "EF45GH6"));
  const auto solas = win::list_trash_info_without_item();
  ASSERT_EQ(solas.size(), 1u);
  EXPECT_EQ(solas[0].nombre, "SOLO123.txt");
  EXPECT_EQ(solas[0].original, "T:\\docs\\solo.txt");

  win::SHQUERYRBINFO q;
  ASSERT_EQ(win::SHQueryRecycleBinW("T:\\", q), win::kSOk);
  EXPECT_EQ(q.i64Size, 1250);
  EXPECT_EQ(q.i64NumItems, 2);
  q.cbSize = 20;
  EXPECT_EQ(win::SHQueryRecycleBinW("T:\\", q), win::kEInvalidArg);
  EXPECT_TRUE(win::is_recycle_bin_path(bin + "\\$RAB12CD3.txt"));
  EXPECT_TRUE(win::is_recycle_bin_path("c:\\$RECYCLE.BIN"));
  EXPECT_FALSE(win::is_recycle_bin_path("T:\\docs\\$Recycle.Bin.txt"));

  // A record without its item goes only while it is still the one listed.
  win::EntradaPapelera otra = solas[0];
  otra.fecha += 1;
  EXPECT_EQ(win::remove_trash_info_without_item(otra), win::kErrorFileNotFound);
  EXPECT_EQ(win::remove_trash_info_without_item(*a), win::kErrorAlreadyExists);
  EXPECT_EQ(win::remove_trash_info_without_item(solas[0]), win::kErrorSuccess);
  EXPECT_FALSE(existe(bin + "\\$ISOLO123.txt"));

  EXPECT_EQ(win::SHEmptyRecycleBinW("T:", win::kSherbNoConfirmation), win::kSOk);
  for (const char* n : {"$IAB12CD3.txt", "$RAB12CD3.txt", "$IEF45GH6", "$REF45GH6"})
    EXPECT_FALSE(existe(bin + "\\" + n)) << n;
  EXPECT_TRUE(existe(bin + "\\$RMALO123"));  // not a record of the bin: left alone
  EXPECT_EQ(win::SHEmptyRecycleBinW("T:", 0), win::kEUnexpected);
  EXPECT_EQ(win::SHEmptyRecycleBinW("sin letra", 0), win::kEInvalidArg);
}

TEST_F(PapeleraWin32, RestoreGoesBackWithoutReplacingAndStopsAtTheFirstFailure) {
  entrada("AAAAAA1.txt", "T:\\docs\\a.txt", 10);
  entrada("BBBBBB2.txt", "T:\\docs\\b.txt", 10);
  entrada("CCCCCC3.txt", "T:\\falta\\c.txt", 10);
  auto todas = win::list_trash_entries();
  ASSERT_EQ(todas.size(), 3u);
  const auto a = *buscar(todas, "AAAAAA1.txt"), b = *buscar(todas, "BBBBBB2.txt"), c = *buscar(todas, "CCCCCC3.txt");

  // Checked before anything moves.
  EXPECT_EQ(win::restore_from_recycle_bin({a, a}), win::kErrorInvalidParameter);
  ASSERT_EQ(win::write_file_bytes("T:\\docs\\b.txt", "otro"), win::kErrorSuccess);
  EXPECT_EQ(win::restore_from_recycle_bin({a, b}), win::kErrorAlreadyExists);
  EXPECT_TRUE(existe(bin + "\\$RAAAAAA1.txt"));
  EXPECT_EQ(t.leer("unidad\\docs\\b.txt"), "otro");
  ASSERT_EQ(win::DeleteFileW("T:\\docs\\b.txt"), win::kErrorSuccess);

  // A record rewritten since it was listed names something else now.
  win::EntradaPapelera cambiada = b;
  cambiada.original = "T:\\docs\\otro.txt";
  EXPECT_EQ(win::restore_from_recycle_bin({cambiada}), win::kErrorFileNotFound);

  // In order: a goes back, c's folder is gone (never made), b stays in the bin.
  EXPECT_EQ(win::restore_from_recycle_bin({a, c, b}), win::kErrorPathNotFound);
  EXPECT_EQ(t.leer("unidad\\docs\\a.txt"), "contenido de AAAAAA1.txt");
  EXPECT_FALSE(existe(bin + "\\$IAAAAAA1.txt"));
  EXPECT_FALSE(existe("T:\\falta"));
  EXPECT_TRUE(existe(bin + "\\$RBBBBBB2.txt"));
  EXPECT_EQ(win::restore_from_recycle_bin({a}), win::kErrorAlreadyExists);  // back in its place
  ASSERT_EQ(win::DeleteFileW("T:\\docs\\a.txt"), win::kErrorSuccess);
  EXPECT_EQ(win::restore_from_recycle_bin({a}), win::kErrorFileNotFound);  // no longer in the bin
  EXPECT_EQ(win::restore_from_recycle_bin({b}), win::kErrorSuccess);
  EXPECT_EQ(t.leer("unidad\\docs\\b.txt"), "contenido de BBBBBB2.txt");
  EXPECT_EQ(win::list_trash_entries().size(), 1u);
}

// The shell's own bin: the items leave their places, in order, and a list
// stops at the first item that cannot go.
TEST(EnvioPapeleraWin32, TheShellTakesEachItemInOrder) {
  prueba::UnidadDePrueba t;
  t.escribir("a.txt", "a");
  win::create_directory_all(t.w("carpeta\\sub"));
  t.escribir("carpeta\\sub\\x", "x");
  t.escribir("c.txt", "c");
  win::SHFILEOPSTRUCTW op;
  op.fFlags = win::kFofAllowUndo | win::kFofNoConfirmation | win::kFofSilent | win::kFofNoErrorUi;
  op.pFrom = {t.w("a.txt"), t.w("carpeta"), t.w("falta.txt"), t.w("c.txt")};
  EXPECT_EQ(win::SHFileOperationW(op), static_cast<int>(win::kErrorFileNotFound));
  EXPECT_TRUE(op.fAnyOperationsAborted);
  EXPECT_FALSE(win::GetFileAttributesW(t.w("a.txt")));
  EXPECT_FALSE(win::GetFileAttributesW(t.w("carpeta")));
  EXPECT_EQ(t.leer("c.txt"), "c");  // after the failure: left where it is
  win::SHQUERYRBINFO q;
  ASSERT_EQ(win::SHQueryRecycleBinW("", q), win::kSOk);
  EXPECT_GE(q.i64NumItems, 1);

  // Only FO_DELETE with undo; nothing moves otherwise.
  op.pFrom = {t.w("c.txt")};
  op.fFlags = win::kFofNoConfirmation;
  EXPECT_EQ(win::SHFileOperationW(op), static_cast<int>(win::kErrorInvalidParameter));
  EXPECT_EQ(t.leer("c.txt"), "c");
  op.fFlags = win::kFofAllowUndo;
  EXPECT_EQ(win::SHFileOperationW(op), 0);
  EXPECT_FALSE(op.fAnyOperationsAborted);
  EXPECT_FALSE(win::GetFileAttributesW(t.w("c.txt")));
}

// The shell's bin read back: what is sent shows as an entry of its drive's
// $Recycle.Bin with its path and size, and goes back whole.
TEST(EnvioPapeleraWin32, WhatIsSentIsListedAndPutBack) {
  prueba::UnidadDePrueba t;
  const std::string datos(12345, 'q');
  t.escribir("enviado.bin", datos);
  win::SHFILEOPSTRUCTW op;
  op.fFlags = win::kFofAllowUndo;
  op.pFrom = {t.w("enviado.bin")};
  ASSERT_EQ(win::SHFileOperationW(op), 0);
  std::vector<win::EntradaPapelera> suyas;
  for (const auto& e : win::list_trash_entries())
    if (win::names_equal_ignore_case(e.original, t.w("enviado.bin"))) suyas.push_back(e);
  ASSERT_EQ(suyas.size(), 1u);
  EXPECT_EQ(suyas[0].bytes, datos.size());
  EXPECT_EQ(suyas[0].unidad, t.w()[0]);
  EXPECT_TRUE(win::is_recycle_bin_path(suyas[0].papelera));
  EXPECT_GT(suyas[0].fecha, 0);
  ASSERT_EQ(win::restore_from_recycle_bin(suyas), win::kErrorSuccess);
  EXPECT_EQ(t.leer("enviado.bin"), datos);
}

// What was reached is what goes: a file put in its place since stays, and
// nothing of a bin goes into one again.
TEST(EnvioPapeleraWin32, OnlyTheObjectReachedGoes) {
  prueba::UnidadDePrueba t;
  t.escribir("a.txt", "primero");
  auto item = win::open_item_beneath("", t.w("a.txt"));
  ASSERT_TRUE(item) << item.error();
  // Moved aside, not deleted: its file id cannot be handed to the new one.
  ASSERT_EQ(win::MoveFileExW(t.w("a.txt"), t.w("aparte.txt"), 0), win::kErrorSuccess);
  t.escribir("a.txt", "otro");
  std::vector<win::ItemAbierto> items;
  items.push_back(std::move(*item));
  EXPECT_EQ(win::send_items_to_recycle_bin(items), static_cast<int>(win::kErrorFileInvalid));
  EXPECT_EQ(t.leer("a.txt"), "otro");
  EXPECT_EQ(t.leer("aparte.txt"), "primero");

  win::create_directory_all(t.w("$Recycle.Bin\\S-1-5-21-1"));
  t.escribir("$Recycle.Bin\\S-1-5-21-1\\$RABCDEF.txt", "x");
  win::SHFILEOPSTRUCTW op;
  op.fFlags = win::kFofAllowUndo;
  op.pFrom = {t.w("$Recycle.Bin\\S-1-5-21-1\\$RABCDEF.txt")};
  EXPECT_EQ(win::SHFileOperationW(op), static_cast<int>(win::kErrorAccessDenied));
  EXPECT_EQ(t.leer("$Recycle.Bin\\S-1-5-21-1\\$RABCDEF.txt"), "x");
}

}  // namespace
