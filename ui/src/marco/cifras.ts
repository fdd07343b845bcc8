// Bold values of KPI and data tiles shrink to fit their box on one line.
const medidos = new WeakMap<HTMLElement, { largo: number; ancho: number }>();

function ajustar(el: HTMLElement, solo_si_cambio: boolean) {
  const ancho = el.parentElement?.clientWidth ?? 0;
  const largo = el.textContent?.length ?? 0;
  const antes = medidos.get(el);
  if (solo_si_cambio && antes && antes.largo === largo && antes.ancho === ancho) return;
  medidos.set(el, { largo, ancho });
  el.style.fontSize = "";
  const texto = el.scrollWidth;
  if (texto > ancho && ancho > 0) {
    const base = parseFloat(getComputedStyle(el).fontSize);
    el.style.fontSize = `${Math.floor(base * Math.max(0.55, ancho / texto) * 10) / 10}px`;
  }
}

export function vigilar_cifras(): void {
  let pedido = 0;
  let todo = false;
  const pasar = (completo: boolean) => {
    todo ||= completo;
    if (pedido) return;
    pedido = requestAnimationFrame(() => {
      pedido = 0;
      const c = todo;
      todo = false;
      document.querySelectorAll<HTMLElement>(".kpi b,.dato b").forEach((el) => ajustar(el, !c));
    });
  };
  document.fonts?.ready.then(() => pasar(true));
  window.addEventListener("resize", () => pasar(true));
  new MutationObserver(() => pasar(false)).observe(document.documentElement, { childList: true, subtree: true, characterData: true });
  pasar(true);
}
