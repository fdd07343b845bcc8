// Where the application stands with its analysis: nothing shown yet, one
// running, or a result on screen.
export type Fase = "inicio" | "analizando" | "listo";
