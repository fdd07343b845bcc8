#pragma once
// The taskbar's notification area: the program's icon there with its menu,
// the icon's balloon notices, and the identity the process's windows and
// notices are grouped under.
//
// On Windows the icon is Shell_NotifyIconW on a message-only window that its
// own thread owns (the thread pumps the window's messages; the menu is
// TrackPopupMenu there). Everything the icon reports comes on that thread.
// This desktop has no such area: `crear` answers nothing, and the caller
// keeps its menu as a model alone.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win/resultado.h"

namespace win {

struct EntradaArea {
  std::string id;  // empty for a separator
  std::string texto;
  bool habilitado = true;
};

class IconoArea {
 public:
  struct Avisos {
    std::function<void(const std::string& id)> al_elegir;  // a menu entry was chosen
    std::function<void()> al_clic;                         // the icon itself or its balloon was clicked
  };
  // NIM_ADD with the tooltip; nothing when the area refused it or there is none.
  static std::unique_ptr<IconoArea> crear(std::string_view tooltip, std::vector<EntradaArea> menu, Avisos avisos);
  // NIM_DELETE, then the thread ends.
  virtual ~IconoArea() = default;

  // The menu the next right click shows.
  virtual bool poner_menu(std::vector<EntradaArea> menu) = 0;
  // A balloon notice (NIIF_INFO) from the icon; false when the area refused it.
  virtual bool globo(std::string_view titulo, std::string_view cuerpo) = 0;
};

// A balloon notice with no icon of the program's in the area: a hidden icon
// is added for it and removed once the notice has had its time. false when
// the area refused it, or there is none.
bool balloon_notification(std::string_view titulo, std::string_view cuerpo);

// SetCurrentProcessExplicitAppUserModelID; a no-op here.
CodigoError SetCurrentProcessExplicitAppUserModelID(std::string_view id);

}  // namespace win
