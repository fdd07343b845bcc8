// Runs before the first paint: the stored theme, light unless exactly "oscuro".
(function () {
  var tema = "claro";
  try {
    var texto = window.localStorage.getItem("quorvane.tema");
    if (JSON.parse(texto || '"claro"') === "oscuro") tema = "oscuro";
  } catch (e) {
    tema = "claro";
  }
  document.documentElement.setAttribute("data-tema", tema);
})();
