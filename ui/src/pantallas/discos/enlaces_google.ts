// The web pages the Google account card opens: settings of the build.
export const DIRECCION_GOOGLE_ONE = "https://one.google.com";
export const DIRECCION_GMAIL = "https://mail.google.com";
export const DIRECCION_DRIVE = "https://drive.google.com";
export const DIRECCION_FOTOS = "https://photos.google.com";
export const DIRECCION_ONEDRIVE = "https://onedrive.live.com";
export const DIRECCION_OUTLOOK = "https://outlook.live.com";
export const DIRECCION_PAPELERA_DRIVE = `${DIRECCION_DRIVE}/drive/trash`;

export interface PasoAtajo {
  titulo: string;
  texto: string;
  enlaces: { etiqueta: string; direccion: string }[];
  microsoft?: boolean;
}

export const PASOS_ATAJOS: readonly PasoAtajo[] = [
  {
    titulo: "1. Mira qué ocupa la cuenta",
    texto: "Google One muestra cuánto usan Gmail, Drive y Fotos por separado, y tiene su propio limpiador de archivos grandes.",
    enlaces: [
      { etiqueta: "Ver el desglose", direccion: `${DIRECCION_GOOGLE_ONE}/storage` },
      { etiqueta: "Limpiador de Google One", direccion: `${DIRECCION_GOOGLE_ONE}/storage/management` },
    ],
  },
  {
    titulo: "2. Gmail: adjuntos grandes y viejos",
    texto: "Los correos con adjuntos pesados son lo que más ocupa. Borra los que ya no necesitas y después vacía la papelera: hasta que no la vacías, siguen ocupando.",
    enlaces: [
      { etiqueta: "Adjuntos de más de 10 MB", direccion: `${DIRECCION_GMAIL}/mail/u/0/#search/has%3Aattachment+larger%3A10M` },
      { etiqueta: "Adjuntos de hace más de 2 años", direccion: `${DIRECCION_GMAIL}/mail/u/0/#search/has%3Aattachment+older_than%3A2y` },
      { etiqueta: "Spam", direccion: `${DIRECCION_GMAIL}/mail/u/0/#spam` },
      { etiqueta: "Papelera de Gmail", direccion: `${DIRECCION_GMAIL}/mail/u/0/#trash` },
    ],
  },
  {
    titulo: "3. Drive: lo más pesado y su papelera",
    texto: "Drive ordena tus archivos por tamaño. Lo que borras va a la papelera de Drive y sigue contando hasta que la vacías.",
    enlaces: [
      { etiqueta: "Archivos de Drive por tamaño", direccion: `${DIRECCION_DRIVE}/drive/quota` },
      { etiqueta: "Papelera de Drive", direccion: DIRECCION_PAPELERA_DRIVE },
    ],
  },
  {
    titulo: "4. Fotos: videos y capturas",
    texto: "Google Fotos sugiere borrar capturas de pantalla, fotos borrosas y videos grandes.",
    enlaces: [{ etiqueta: "Liberar espacio en Fotos", direccion: `${DIRECCION_FOTOS}/quotamanagement` }],
  },
  {
    titulo: "OneDrive y Outlook",
    texto: "En las cuentas de Microsoft, OneDrive y el correo de Outlook comparten el espacio. Cada versión vieja de un archivo también cuenta.",
    enlaces: [
      { etiqueta: "Espacio de OneDrive", direccion: `${DIRECCION_ONEDRIVE}/?v=managestorage` },
      { etiqueta: "Espacio de Outlook", direccion: `${DIRECCION_OUTLOOK}/mail/0/options/general/storage` },
    ],
    microsoft: true,
  },
];
