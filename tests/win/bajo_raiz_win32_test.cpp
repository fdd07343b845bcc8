// Reaching an item beneath a held folder on the real API: each name opened
// relative to its parent's handle, never through a link, the object checked
// again before each act. Identities to compare come from the system's own
// GetFileInformationByHandle of a path.
#include <gtest/gtest.h>

#include <string>

#include "win/archivos.h"
#include "win/bajo_raiz.h"
#include "win/interno_win32.h"
#include "win/unidad_de_prueba.h"

namespace {

// Asks the system for an object's identity independently of the code under test. Backup semantics
// are needed to open a folder, and the reparse flag makes a link answer for itself. Full sharing
// keeps this brief open from clashing with other handles.
win::Identidad del_sistema(const std::string& ruta) {
  win::w32::Handle h(::CreateFileW(win::w32::ancho(ruta).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // Zeroed first, so a failed query gives a zero identity along with the recorded failure. EXPECT
  // is used because ASSERT cannot return from a function that yields a value.
  BY_HANDLE_FILE_INFORMATION b{};
  EXPECT_TRUE(h.valid() && ::GetFileInformationByHandle(h.get(), &b)) << ruta;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 2 give 0x100000002.
  return {b.dwVolumeSerialNumber, (static_cast<std::uint64_t>(b.nFileIndexHigh) << 32) | b.nFileIndexLow};
}

TEST(BajoRaizWin32, LlegaPorNombreExactoYCompruebaLoVisto) {
  prueba::UnidadDePrueba t;
  ASSERT_EQ(win::create_directory_all(t.w("raiz\\sub")), 0u);
  ASSERT_EQ(win::write_file_bytes(t.w("raiz\\sub\\f.bin"), "dentro"), 0u);
  ASSERT_EQ(win::write_file_bytes(t.w("raiz\\otro.bin"), "otro"), 0u);
  const auto id = del_sistema(t.w("raiz\\sub\\f.bin"));
  const auto otra = del_sistema(t.w("raiz\\otro.bin"));
  // A zero id would make the identity comparisons below prove nothing.
  ASSERT_NE(id.id_archivo, 0u);
  // An empty visto accepts whatever kind and object is found, and a kind with an empty identity
  // checks the kind alone. The row with ".." is refused although the file it would lead to exists:
  // names are taken literally.
  struct Caso {
    std::string ruta;
    win::Visto visto;
    win::DWORD error;
  } casos[] = {
      {t.w("raiz\\sub\\f.bin"), {win::Clase::archivo, id}, 0},
      {t.w("raiz\\sub\\f.bin\\"), {}, 0},
      {t.w("raiz\\sub"), {win::Clase::carpeta, {}}, 0},
      {t.w("raiz\\sub\\f.bin"), {win::Clase::carpeta, {}}, win::kErrorFileInvalid},    // another kind
      {t.w("raiz\\sub\\f.bin"), {win::Clase::archivo, otra}, win::kErrorFileInvalid},  // another object
      {t.w("raiz\\sub\\no.bin"), {}, win::kErrorFileNotFound},
      {t.w("raiz\\no\\f.bin"), {}, win::kErrorPathNotFound},
      {t.w("raiz\\sub\\..\\otro.bin"), {}, win::kErrorInvalidName},
  };
  for (const auto& c : casos) {
    auto i = win::open_item_beneath("", c.ruta, c.visto);
    EXPECT_EQ(i ? 0u : i.error(), c.error) << c.ruta;
    // Among the rows that are reached, only the first names the file kind, so the fixed id, name
    // and size of 6 ("dentro") belong to it.
    if (i && c.visto.clase == win::Clase::archivo) {
      EXPECT_EQ(i->identidad(), id);
      EXPECT_EQ(i->tam(), 6u);
      EXPECT_EQ(i->nombre(), "f.bin");
    }
  }
  // Beneath a root: only what lies strictly below it.
  EXPECT_EQ(win::open_item_beneath(t.w("raiz\\sub"), t.w("raiz\\otro.bin")).error(), win::kErrorAccessDenied);
  EXPECT_TRUE(win::open_item_beneath(t.w("raiz"), t.w("raiz\\sub\\f.bin")));
  // The lookup by name must give the same volume and file number as the system's own query.
  EXPECT_EQ(win::identity_as_named(t.w("raiz\\sub\\f.bin")).valor_o({}), id);
}

TEST(BajoRaizWin32, LaRaizRetenidaSigueSiendoLaMismaAunqueLaCambien) {
  prueba::UnidadDePrueba t;
  ASSERT_EQ(win::create_directory_all(t.w("raiz")), 0u);
  ASSERT_EQ(win::write_file_bytes(t.w("raiz\\f.bin"), "original"), 0u);
  const auto id_raiz = del_sistema(t.w("raiz"));
  // The expected identity is checked while opening, so the handle is known to hold the folder that
  // was examined.
  auto raiz = win::open_analysed_root(t.w("raiz"), id_raiz);
  ASSERT_TRUE(raiz) << raiz.error();
  // The folder is swapped under its path for another holding the same name.
  ASSERT_EQ(win::MoveFileExW(t.w("raiz"), t.w("vieja"), 0), 0u);
  // The rename above worked with the root still held, so the handle does not block it. This new
  // folder takes over the path but has another identity.
  ASSERT_EQ(win::create_directory_all(t.w("raiz")), 0u);
  ASSERT_EQ(win::write_file_bytes(t.w("raiz\\f.bin"), "impostor"), 0u);
  EXPECT_EQ(win::open_analysed_root(t.w("raiz"), id_raiz).error(), win::kErrorFileInvalid);
  // The held handle still reaches the analysed object, now named "vieja".
  auto f = win::open_item_below(*raiz, t.w("raiz\\f.bin"));
  ASSERT_TRUE(f) << f.error();
  // The path passed in still says "raiz", yet the object is the one now under "vieja": the root
  // part only locates the name beneath the handle.
  EXPECT_EQ(f->identidad(), del_sistema(t.w("vieja\\f.bin")));
}

TEST(BajoRaizWin32, SeActuaEnLaRaizRetenidaNoEnSuRutaNueva) {
  prueba::UnidadDePrueba t;
  ASSERT_EQ(win::create_directory_all(t.w("raiz")), 0u);
  ASSERT_EQ(win::write_file_bytes(t.w("raiz\\f.bin"), "original"), 0u);
  auto raiz = win::open_analysed_root(t.w("raiz"), del_sistema(t.w("raiz")));
  ASSERT_TRUE(raiz);
  ASSERT_EQ(win::MoveFileExW(t.w("raiz"), t.w("vieja"), 0), 0u);
  ASSERT_EQ(win::create_directory_all(t.w("raiz")), 0u);
  ASSERT_EQ(win::write_file_bytes(t.w("raiz\\f.bin"), "impostor"), 0u);
  {
    // The inner scope closes the item before the checks, because on Windows a deleted file's name
    // can stay visible until its last handle is closed.
    auto f = win::open_item_below(*raiz, t.w("raiz\\f.bin"));
    ASSERT_TRUE(f);
    ASSERT_EQ(f->remove(), 0u);
  }
  EXPECT_FALSE(win::path_exists(t.w("vieja\\f.bin")));
  // The file at the original path survives, which shows that the removal followed the handle and
  // not the text of the path.
  EXPECT_EQ(win::read_file_bytes(t.w("raiz\\f.bin")).valor_o("?"), "impostor");
}

TEST(BajoRaizWin32, UnObjetoCambiadoTrasLlegarNoSeToca) {
  prueba::UnidadDePrueba t;
  ASSERT_EQ(win::write_file_bytes(t.w("f.bin"), "visto"), 0u);
  auto i = win::open_item_beneath("", t.w("f.bin"));
  ASSERT_TRUE(i);
  // Moved aside, not deleted: a file system may give a deleted file's id to
  // the next new file at once.
  ASSERT_EQ(win::MoveFileExW(t.w("f.bin"), t.w("aparte.bin"), 0), 0u);
  ASSERT_EQ(win::write_file_bytes(t.w("f.bin"), "nuevo"), 0u);
  // The name now leads to another object than the one reached, so removing, moving and reading
  // must each notice it and do nothing.
  EXPECT_EQ(i->remove(), win::kErrorFileInvalid);
  auto carpeta = win::open_folder_beneath(t.w(""));
  ASSERT_TRUE(carpeta);
  EXPECT_EQ(i->move_to(*carpeta, "g.bin"), win::kErrorFileInvalid);
  EXPECT_EQ(i->open_for_reading().error(), win::kErrorFileInvalid);
  EXPECT_EQ(win::read_file_bytes(t.w("f.bin")).valor_o("?"), "nuevo");
  // A refused move must not leave a file under the new name either.
  EXPECT_FALSE(win::path_exists(t.w("g.bin")));
}

TEST(BajoRaizWin32, MueveEnlazaCopiaYReemplazaPorLosHandles) {
  prueba::UnidadDePrueba t;
  ASSERT_EQ(win::create_directory_all(t.w("a")), 0u);
  auto a = win::open_folder_beneath(t.w("a"));
  // Passing true makes the missing folder; "a" is opened without it because it already exists.
  auto b = win::open_folder_beneath(t.w("b"), true);  // made, one level at a time
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(win::is_directory(t.w("b")));
  EXPECT_EQ(b->is_empty().valor_o(false), true);
  auto nuevo = a->create_file("f.bin");
  ASSERT_TRUE(nuevo);
  ASSERT_EQ(nuevo->write_all("contenido"), 0u);
  // Closing reports its own error, so it is checked before the file is reached again by name.
  ASSERT_EQ(nuevo->close(), 0u);
  EXPECT_EQ(a->create_file("f.bin").error(), win::kErrorFileExists);  // never replaces
  auto f = a->item("f.bin");
  ASSERT_TRUE(f);
  ASSERT_EQ(f->link_to(*b, "enlace.bin"), 0u);
  // A hard link is a second name for one file, so both report the same id.
  EXPECT_EQ(win::GetFileInformation(t.w("b\\enlace.bin"))->id_archivo, f->identidad().id_archivo);
  EXPECT_EQ(f->link_to(*b, "enlace.bin"), win::kErrorAlreadyExists);
  std::uint64_t hecho = 0;
  // The callback's second argument is the number of bytes done so far; its last value must be the
  // full length, 9 for "contenido". Returning kProgressContinue lets the copy go on.
  ASSERT_EQ(f->copy_to(*b, "copia.bin",
                       [&](std::uint64_t, std::uint64_t h) {
                         hecho = h;
                         return win::kProgressContinue;
                       }),
            0u);
  EXPECT_EQ(hecho, 9u);
  EXPECT_EQ(win::read_file_bytes(t.w("b\\copia.bin")).valor_o("?"), "contenido");
  // A taken name gives different codes: a copy creates a file and reports that the file exists,
  // while a link reports that the name already exists.
  EXPECT_EQ(f->copy_to(*b, "copia.bin"), win::kErrorFileExists);
  ASSERT_EQ(f->move_to(*b, "movido.bin"), 0u);
  EXPECT_FALSE(win::path_exists(t.w("a\\f.bin")));
  EXPECT_EQ(win::read_file_bytes(t.w("b\\movido.bin")).valor_o("?"), "contenido");
  // The three are enlace.bin, copia.bin and movido.bin. A failed listing would count as 0.
  EXPECT_EQ(b->list().valor_o({}).size(), 3u);
  // One step replaces a file with another of its folder.
  auto viejo = b->item("copia.bin");
  ASSERT_EQ(win::write_file_bytes(t.w("b\\nuevo.bin"), "reemplazo"), 0u);
  auto reemplazo = b->item("nuevo.bin");
  ASSERT_TRUE(viejo && reemplazo);
  // The name of viejo stays and takes the contents of reemplazo, whose own name disappears.
  ASSERT_EQ(viejo->replace_with(*reemplazo), 0u);
  EXPECT_EQ(win::read_file_bytes(t.w("b\\copia.bin")).valor_o("?"), "reemplazo");
  EXPECT_FALSE(win::path_exists(t.w("b\\nuevo.bin")));
  auto carpeta = b->create_folder("dentro");
  ASSERT_TRUE(carpeta);
  EXPECT_EQ(b->create_folder("dentro").error(), win::kErrorAlreadyExists);
  auto d = b->item("dentro");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->clase(), win::Clase::carpeta);
}

TEST(BajoRaizWin32, UnEnlaceNoSeSigueNiSeCruza) {
  prueba::UnidadDePrueba t;
  ASSERT_EQ(win::create_directory_all(t.w("fuera")), 0u);
  ASSERT_EQ(win::write_file_bytes(t.w("fuera\\f.bin"), "fuera"), 0u);
  // The link's name comes first and its target second.
  ASSERT_EQ(win::CreateSymbolicLinkW(t.w("enlace"), t.w("fuera")), 0u);
  // Refused both when the link is a parent on the way and when it is the item itself.
  EXPECT_EQ(win::open_item_beneath("", t.w("enlace\\f.bin")).error(), win::kErrorStoppedOnSymlink);
  EXPECT_EQ(win::open_item_beneath("", t.w("enlace")).error(), win::kErrorStoppedOnSymlink);
  // A link is reached only when the caller asks for that kind and sets the last field; what comes
  // back is the link, not the folder behind it.
  auto e = win::open_item_beneath("", t.w("enlace"), {win::Clase::enlace, {}, true});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->clase(), win::Clase::enlace);
}

}  // namespace
