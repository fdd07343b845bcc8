#include <string>
#include <vector>

#include "app/programa.h"

int main(int argc, char** argv) {
  std::vector<std::string> argumentos(argv, argv + argc);
  return app::run_process(argumentos);
}
