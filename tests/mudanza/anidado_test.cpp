// Nesting judged by what the folders are: a destination that another letter
// reaches inside the source (a volume mounted in it, or the same folder under
// a second letter) is refused before anything is made.
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include <gtest/gtest.h>

#include "mudanza/motor.h"
#include "win/unidad_de_prueba.h"

namespace {

bool exists(const std::string& h) {
  struct stat st;
  return ::lstat(h.c_str(), &st) == 0;
}

TEST(MotorAnidado, ADestinationInsideTheSourceThroughAnotherLetterIsRefused) {
  prueba::UnidadDePrueba base('T');
  std::filesystem::create_directories(base.h("src/inner"));
  base.escribir("src/a.txt", "a");
  ASSERT_EQ(::mount("quorvane", base.h("src/inner").c_str(), "tmpfs", 0, "size=1m"), 0);
  {
    prueba::UnidadDePrueba u('V', ", \"T\": {\"carpeta\": \"" + base.h() + "\"}, \"M\": {\"carpeta\": \"" +
                                      base.h("src/inner") + "\"}, \"S\": {\"carpeta\": \"" + base.h("src") + "\"}");
    const std::string anidadas = "El destino queda dentro de lo que se mueve (o al revés): no se hizo nada.";
    std::atomic<bool> parar{false}, pausa{false};
    for (const char* destino : {"M:\\Quorvane - mudanza\\T - src", "S:\\sub\\copia"}) {
      SCOPED_TRACE(destino);
      mudanza::MoveRequest p;
      p.origen = "T:\\src";
      p.destino = destino;
      p.disco = std::string(destino, 3);
      p.mover = true;
      auto r = mudanza::move_folder_tree(p, parar, pausa, {}, {});
      const auto* texto = std::get_if<std::string>(&r);
      EXPECT_TRUE(texto);
      if (texto) {
        EXPECT_EQ(*texto, anidadas);
      }
    }
    EXPECT_FALSE(exists(base.h("src/inner/Quorvane - mudanza")));
    EXPECT_FALSE(exists(base.h("src/sub")));
    EXPECT_TRUE(exists(base.h("src/a.txt")));
  }
  ::umount(base.h("src/inner").c_str());
}

}  // namespace
