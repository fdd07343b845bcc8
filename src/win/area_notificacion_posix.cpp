#include "win/area_notificacion.h"

namespace win {

std::unique_ptr<IconoArea> IconoArea::crear(std::string_view, std::vector<EntradaArea>, Avisos) { return nullptr; }

bool balloon_notification(std::string_view, std::string_view) { return false; }

CodigoError SetCurrentProcessExplicitAppUserModelID(std::string_view) { return kErrorSuccess; }

}  // namespace win
