// Junctions and notes: the reparse data by hand, the junction on the host,
// and the archive note's exact bytes.
#include "mudanza/notas.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "mudanza/ayuda.h"

#include "idioma/idioma.h"
#include "win/archivos.h"
#include "win/errores.h"
#include "win/unidad_de_prueba.h"

namespace {

using ayuda::shell;
using ayuda::widen;

// E:\Quorvane - Archivo\C\Users\Usuario\Fotos is 43 characters: the
// substitute "\??\" + 43 + "\" is 48 (96 bytes), the print name 86 bytes,
// the path buffer 96 + 2 + 86 + 2 = 186, the data length 194 (0xC2).
std::string hand_buffer() {
  // Little-endian fields: the mount-point tag 0xA0000003, the data length 194, two reserved bytes,
  // then the offset and length of each name. The substitute name is at 0 for 0x60 = 96 bytes. The
  // print name starts at 0x62 = 98, just past the two-byte terminator, and runs 0x56 = 86 bytes.
  const unsigned char cabecera[] = {0x03, 0x00, 0x00, 0xA0, 0xC2, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x60, 0x00, 0x62, 0x00, 0x56, 0x00};
  // The size is passed because the header holds zero bytes, and a string built from the bare
  // pointer would stop at the second byte.
  std::string b(reinterpret_cast<const char*>(cabecera), sizeof cabecera);
  b += widen("\\??\\E:\\Quorvane - Archivo\\C\\Users\\Usuario\\Fotos\\");
  // A terminator counts in the path buffer and shifts the next offset, but not in the name's own
  // length field.
  b += std::string(2, '\0');
  b += widen("E:\\Quorvane - Archivo\\C\\Users\\Usuario\\Fotos");
  b += std::string(2, '\0');
  return b;
}

TEST(Uniones, ReparseDataByHand) {
  const std::string b = mudanza::junction_reparse_data("E:\\Quorvane - Archivo\\C\\Users\\Usuario\\Fotos");
  // 202 is the 194 bytes of the data length plus the 8 bytes in front of them (tag, length,
  // reserved), which that length leaves out.
  EXPECT_EQ(b.size(), 202u);
  EXPECT_EQ(b, hand_buffer());
}

// NTFS itself (ntfs-3g on an mkntfs image) takes the same bytes, keeps them
// across a remount and shows the junction's target.
TEST(Uniones, NtfsAcceptsTheBuffer) {
  prueba::UnidadDePrueba u;
  const std::string img = u.h("i.img"), m = u.h("m");
  ::mkdir(m.c_str(), 0777);
  // The commands are chained with &&, so "si" comes out only when every one of them worked;
  // anything else skips the test on a host without the tools.
  if (shell("truncate -s 8M '" + img + "' && mkntfs -q -F -Q '" + img + "' >/dev/null 2>&1 && echo si") != "si\n")
    GTEST_SKIP() << "mkntfs falta";
  if (shell("ntfs-3g '" + img + "' '" + m + "' 2>/dev/null && echo si") != "si\n")
    GTEST_SKIP() << "ntfs-3g no monta aquí";
  std::string hex;
  // The unsigned char matters: 0xA0 held in a signed char would widen to ffffffa0 and the
  // three-byte buffer would keep only "ff".
  for (unsigned char c : mudanza::junction_reparse_data("E:\\Quorvane - Archivo\\C\\Users\\Usuario\\Fotos")) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  ::mkdir((m + "/u").c_str(), 0777);
  // The umount follows a semicolon, so it runs even when setfattr fails. Unmounting makes the
  // later read come from the image and not from the state of the first mount.
  const std::string puesto =
      shell("setfattr -h -n system.ntfs_reparse_data -v 0x" + hex + " '" + m + "/u' && echo si; umount '" + m + "'");
  EXPECT_EQ(puesto, "si\n");
  // This has to stop the test on failure: without the mount, the reads below would look into the
  // plain empty directory m.
  ASSERT_EQ(shell("ntfs-3g '" + img + "' '" + m + "' && echo si"), "si\n");
  const std::string leido =
      shell("getfattr -h --absolute-names --only-values -n system.ntfs_reparse_data '" + m + "/u'");
  const std::string enlace = shell("readlink '" + m + "/u'");
  shell("umount '" + m + "'");
  EXPECT_EQ(leido, hand_buffer());
  // Only the end is compared, since what ntfs-3g puts before the drive letter is left open. The
  // last slash comes from the substitute name; the print name has none.
  EXPECT_TRUE(enlace.ends_with("E:/Quorvane - Archivo/C/Users/Usuario/Fotos/\n")) << enlace;
}

TEST(Notas, DisplayNamesMarksAndSizes) {
  plataforma::Disco d;
  d.letra = "E:";
  EXPECT_EQ(mudanza::drive_display_name(d), "E:");
  d.etiqueta = "Copias";
  EXPECT_EQ(mudanza::drive_display_name(d), "Copias (E:)");
  // A trailing colon or backslash is dropped, and other characters unfit for a file name become
  // one dash each. U+0085 is two bytes (C2 85) yet gives a single dash, so replacement goes by
  // character and "é" survives whole.
  const std::pair<std::string, std::string> marcas[] = {
      {"E:\\", "E"},     {"E:", "E"},           {"E", "E"},  {"", ""}, {"a*b?", "a-b-"}, {"x\x01y", "x-y"},
      {"x\x7fy", "x-y"}, {"x\xc2\x85y", "x-y"}, {"é:", "é"},
  };
  for (const auto& [letra, marca] : marcas) EXPECT_EQ(mudanza::note_drive_mark(letra), marca) << letra;
  // The unit is 2^30 bytes: 1610612736 / 1073741824 = 1.5, and 5 << 40 is 5 * 1024 = 5120. The
  // last value lies a fraction below 0.1, so cutting the digits off instead of rounding would show
  // 0.0.
  const std::pair<std::uint64_t, std::string> tamanos[] = {
      {1610612736ULL, "1.5"}, {0, "0.0"}, {1073741824ULL, "1.0"}, {5ULL << 40, "5120.0"}, {107374182ULL, "0.1"},
  };
  for (const auto& [bytes, texto] : tamanos) EXPECT_EQ(mudanza::gigabytes_one_decimal(bytes), texto) << bytes;
  EXPECT_EQ(mudanza::plain_path_text("\\\\?\\E:\\a"), "E:\\a");
  EXPECT_EQ(mudanza::plain_path_text("\\??\\E:\\a"), "\\??\\E:\\a");
}

TEST(Notas, ArchiveNoteBytesAndNoSecondNote) {
  prueba::UnidadDePrueba u;
  idioma::set_language("es");
  ::mkdir(u.h("C").c_str(), 0777);
  plataforma::Disco d;
  // The letter carries its backslash here to show both uses: the file name gets the reduced mark
  // "E", while the text keeps "Copias (E:\)".
  d.letra = "E:\\";
  d.etiqueta = "Copias";
  auto nota = mudanza::write_archive_note(u.w("C\\Fotos viejas"), "\\\\?\\E:\\Quorvane - Archivo\\C\\Fotos viejas", d,
                                          12, 1610612736ULL);
  ASSERT_TRUE(nota);
  EXPECT_EQ(*nota, u.w("C\\Fotos viejas (archivada en E).txt"));
  const std::string bytes = u.leer("C/Fotos viejas (archivada en E).txt");
  const std::string esperado_cola = "\r\n" + u.w("C\\Fotos viejas") +
                                    "\r\n\r\nAhora está en:\r\nE:\\Quorvane - Archivo\\C\\Fotos viejas\r\nDisco: "
                                    "Copias (E:\\)\r\n12 archivos, 1.5 GB.\r\n\r\nPara devolverla a su lugar: abre "
                                    "Quorvane > Archivo > \"Devolver a su lugar\" (con ese disco conectado).\r\n";
  EXPECT_TRUE(bytes.starts_with("Quorvane archivó esta carpeta el ")) << bytes;
  EXPECT_TRUE(bytes.ends_with(esperado_cola)) << bytes;
  // od -c: no byte-order mark, every line ends in \r \n.
  const std::string od = shell("od -An -c '" + u.h("C/Fotos viejas (archivada en E).txt") + "' | head -1");
  // od -c prints unprintable bytes in octal: 357 273 277 is EF BB BF, the UTF-8 byte-order mark.
  EXPECT_EQ(od.find("357 273 277"), std::string::npos) << od;
  EXPECT_EQ(od.substr(0, 8), "   Q   u") << od;
  std::size_t lf = 0, crlf = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\n') {
      ++lf;
      crlf += i > 0 && bytes[i - 1] == '\r';
    }
  // All nine line ends lie in the tail compared above, so a tenth could only come from a break
  // inside the first line. Equal counts mean no bare \n.
  EXPECT_EQ(lf, 9u);
  EXPECT_EQ(crlf, 9u);
  // A second archiving of the same name finds the note and writes none.
  EXPECT_FALSE(mudanza::write_archive_note(u.w("C\\Fotos viejas"), "E:\\otra", d, 1, 1));
  // The refused call had another target and other counts, so unchanged bytes show that the first
  // note was neither rewritten nor appended to.
  EXPECT_EQ(u.leer("C/Fotos viejas (archivada en E).txt"), bytes);
  // The language changes the file name too, so this note does not collide with the Spanish one
  // already there. The empty letter leaves an empty mark: "(archived on )".
  idioma::set_language("en");
  d.letra = "";
  auto en = mudanza::write_archive_note(u.w("C\\Fotos viejas"), "E:\\x", d, 0, 0);
  ASSERT_TRUE(en);
  EXPECT_EQ(*en, u.w("C\\Fotos viejas (archived on ).txt"));
  EXPECT_NE(u.leer("C/Fotos viejas (archived on ).txt").find("0 files, 0.0 GB.\r\n"), std::string::npos);
  idioma::set_language("es");
  EXPECT_FALSE(mudanza::write_archive_note("Fotos", "E:\\x", d, 0, 0));  // no folder to put it in
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own u and no
// links from another.
class Union : public ::testing::Test {
 protected:
  prueba::UnidadDePrueba u;
};

TEST_F(Union, MadeListedAndReadBack) {
  ::mkdir(u.h("destino").c_str(), 0777);
  u.escribir("destino/f.txt", "hola");
  // make_junction returns the error text on failure and nothing on success, so a false result is
  // the good one.
  ASSERT_FALSE(mudanza::make_junction(u.w("enlace"), u.w("destino")));
  EXPECT_EQ(u.leer("enlace/f.txt"), "hola");
  char buf[4096];
  const ssize_t n = ::readlink(u.h("enlace").c_str(), buf, sizeof buf);
  ASSERT_GT(n, 0);
  // readlink adds no terminator, hence the explicit length n. On the host the junction is a
  // symbolic link whose target ends in a slash.
  EXPECT_EQ(std::string(buf, n), u.h("destino") + "/");
  auto info = win::GetFileInformation(u.w("enlace"), false);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->etiqueta_reparse, win::kIoReparseTagMountPoint);
  auto h = win::FindFirstFileExW(u.w(""));
  ASSERT_TRUE(h);
  win::WIN32_FIND_DATAW e;
  bool visto = false;
  while (h->FindNextFileW(e))
    if (e.cFileName == "enlace") {
      visto = true;
      // In Win32 find data, dwReserved0 holds the reparse tag when the reparse-point attribute is
      // set, so the tag and the attributes must agree.
      EXPECT_EQ(e.dwReserved0, win::kIoReparseTagMountPoint);
      EXPECT_TRUE(e.dwFileAttributes & win::kFileAttributeReparsePoint);
      EXPECT_TRUE(e.dwFileAttributes & win::kFileAttributeDirectory);
    }
  // Without this check, a listing that lacked the junction would pass, because the expectations in
  // the loop would never run.
  EXPECT_TRUE(visto);
  auto objetivo = win::read_link_target(u.w("enlace"));
  ASSERT_TRUE(objetivo);
  EXPECT_EQ(*objetivo, "\\\\?\\" + u.w("destino") + "\\");
  // A symbolic link stays one.
  ASSERT_EQ(::symlink(u.h("destino").c_str(), u.h("simbolico").c_str()), 0);
  EXPECT_EQ(win::GetFileInformation(u.w("simbolico"), false)->etiqueta_reparse, win::kIoReparseTagSymlink);
}

TEST_F(Union, RefusalsLeaveNothing) {
  ::mkdir(u.h("destino").c_str(), 0777);
  ::mkdir(u.h("ocupado").c_str(), 0777);
  u.escribir("archivo.txt", "x");
  const std::string prefijo = "No se pudo crear el acceso: ";
  auto r = mudanza::make_junction(u.w("ocupado"), u.w("destino"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, prefijo + win::format_os_error(win::kErrorAlreadyExists));
  struct stat st;
  // lstat does not follow links, so a link put in place of the folder would fail the directory
  // check.
  ASSERT_EQ(::lstat(u.h("ocupado").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  r = mudanza::make_junction(u.w("nuevo"), u.w("no-existe"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, prefijo + win::format_os_error(win::kErrorFileNotFound));
  // The target exists but is a file, so the message is the program's own sentence and not the
  // system's error text.
  r = mudanza::make_junction(u.w("nuevo"), u.w("archivo.txt"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, prefijo + "el destino no es una carpeta de este equipo");
  r = mudanza::make_junction(u.w("falta\\nuevo"), u.w("destino"));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->starts_with(prefijo));
  // Two refused calls used the name "nuevo"; neither may leave a half-made folder or link there.
  // Likewise the missing parent "falta" must not be created on the way.
  EXPECT_NE(::lstat(u.h("nuevo").c_str(), &st), 0);
  EXPECT_NE(::lstat(u.h("falta").c_str(), &st), 0);
}

// The junction is made beneath its held parent: a parent that is a link, or
// one swapped for a link while junctions are made, never puts anything in
// the folder the link names.
TEST_F(Union, ALinkAtTheParentSendsNothingElsewhere) {
  ::mkdir(u.h("destino").c_str(), 0777);
  ::mkdir(u.h("fuera").c_str(), 0777);
  u.escribir("fuera/canario.txt", "no tocar");
  // find catches entries added or removed, and the hash catches a change inside the canary file.
  const auto fuera = [&] { return shell("cd '" + u.h("fuera") + "' && find . | sort && b3sum canario.txt"); };
  const std::string antes = fuera();
  ASSERT_EQ(::symlink(u.h("fuera").c_str(), u.h("padre").c_str()), 0);
  auto r = mudanza::make_junction(u.w("padre\\enlace"), u.w("destino"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "No se pudo crear el acceso: " + win::format_os_error(win::kErrorStoppedOnSymlink));
  EXPECT_EQ(fuera(), antes);

  // "padre" swapped between a real folder and the link, in a loop.
  ::mkdir(u.h("real").c_str(), 0777);
  std::atomic<bool> fin{false};
  // RENAME_EXCHANGE swaps both names in one step, so "padre" always exists, as either the folder
  // or the link, and no round fails merely because the name is missing.
  std::thread cambia([&] {
    while (!fin.load()) ::renameat2(AT_FDCWD, u.h("padre").c_str(), AT_FDCWD, u.h("real").c_str(), RENAME_EXCHANGE);
  });
  int hechas = 0;
  // Each round has its own name, so an earlier junction cannot cause a refusal. Refusals are
  // expected whenever the link is met; just the successes are counted.
  for (int i = 0; i < 400; ++i)
    if (!mudanza::make_junction(u.w("padre\\j" + std::to_string(i)), u.w("destino"))) ++hechas;
  fin = true;
  // The swapping must have ended before the folders are inspected, or the names could change
  // between commands.
  cambia.join();
  EXPECT_EQ(fuera(), antes);
  // Those made are junctions in the real folder, whatever its name now.
  EXPECT_EQ(shell("find '" + u.h("padre") + "/' '" + u.h("real") + "/' -maxdepth 1 -type l -name 'j*' | wc -l"),
            std::to_string(hechas) + "\n");
}

}  // namespace
