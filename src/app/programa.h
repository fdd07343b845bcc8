#pragma once
// The process entry: the run mode, and the windowed application.
#include <string>
#include <vector>

namespace app {

int run_process(const std::vector<std::string>& argumentos);
int run_app(const std::vector<std::string>& argumentos);

// The name of this user's single-instance channel for a data folder.
std::string instance_channel_name(const std::string& carpeta_datos);

}  // namespace app
