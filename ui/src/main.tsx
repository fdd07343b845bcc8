// First: the start data go out before the rest of the script is evaluated.
import "./cliente/temprano";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./estilos.css";
import { App } from "./marco/App";
import { Resguardo } from "./marco/Resguardo";
import { vigilar_cifras } from "./marco/cifras";

vigilar_cifras();
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Resguardo>
      <App />
    </Resguardo>
  </StrictMode>,
);
