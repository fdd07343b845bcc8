// Runs before the first paint: the stored theme, light unless exactly "oscuro".
// The cookie comes first: every start of the program is a new port, and so a
// new local storage, while the cookie is the host's (src/marco/recuerdos.ts).
(function () {
  var CLAVE = "quorvane.tema";
  var tema = "claro";
  try {
    var texto = null;
    var partes = document.cookie.split(";");
    for (var i = 0; i < partes.length; i++) {
      var p = partes[i].replace(/^\s+/, "");
      if (p.indexOf(CLAVE + "=") === 0) {
        texto = decodeURIComponent(p.slice(CLAVE.length + 1));
        break;
      }
    }
    if (texto === null) texto = window.localStorage.getItem(CLAVE);
    if (JSON.parse(texto || '"claro"') === "oscuro") tema = "oscuro";
  } catch {
    tema = "claro";
  }
  document.documentElement.setAttribute("data-tema", tema);
})();
