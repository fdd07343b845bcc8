#include <string>
#include <vector>

#include "app/programa.h"
#include "win/entorno.h"

int main(int argc, char** argv) { return app::run_process(win::command_line_arguments(argc, argv)); }
