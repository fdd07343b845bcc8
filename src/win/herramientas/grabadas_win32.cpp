// On Windows the tools that answer from this machine's disks and their
// images here (the secure erase, the reliability counters, the virtual
// disks, the power schemes) answer from the recorded
// answers alone: their facts come from facilities whose Win32 side is not
// built into the stand-ins.
#include "herramienta.h"

namespace herramientas {

std::optional<win::DWORD> erase_script_answer(Llamada&) { return std::nullopt; }
std::optional<win::DWORD> reliability_counters_answer(Llamada&) { return std::nullopt; }
std::optional<win::DWORD> echo_pipeline_to_diskpart(Llamada&) { return std::nullopt; }
std::optional<win::DWORD> power_setting_answer(const std::vector<std::string>&) { return std::nullopt; }
bool vdisk_command(std::string_view, std::string_view, VdiskSesion&, win::DWORD&) { return false; }
win::DWORD diskpart(Llamada& llamada) { return responder(llamada); }
win::DWORD wsl(Llamada& llamada) { return responder(llamada); }

}  // namespace herramientas
