#!/usr/bin/env bash
# Against the loopback servers of the tests (a CA made here with openssl):
# 1. One alert on both channels (Telegram Bot API over HTTPS, SMTP with
#    STARTTLS) by enviar_alerta, against curl posting the same Telegram body
#    and curl sending the same message.
#   bench/compare/alertas.sh [build folder]   (built with -DQUORVANE_BENCH=ON)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
herramienta="$build/bin/enviar_alerta"
for p in "$herramienta"; do
  [[ -x "$p" ]] || { echo "falta $p: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
done
source "$raiz/bench/compare/comun.sh"
necesita hyperfine curl openssl jq
python=/usr/bin/python3
"$python" -c 'import aiosmtpd' || { echo "falta python3-aiosmtpd" >&2; exit 2; }

mkdir -p "$trabajo/ca" "$trabajo/bot" "$trabajo/smtp" "$trabajo/datos"
cd "$trabajo/ca"
echo "subjectAltName=IP:127.0.0.1" > ext.cnf
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=banco-ca 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj /CN=127.0.0.1 2>/dev/null
openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 -extfile ext.cnf 2>/dev/null
ca="$trabajo/ca/ca.pem"

# The Bot API's reply: {"estado", "tipo", "hex"} as tests/alertas/servidor_bot.py reads it.
responder() {
  "$python" -c 'import json,sys; print(json.dumps({"estado":200,"tipo":"application/json","hex":sys.argv[1].encode().hex()}))' "$1" \
    > "$trabajo/bot/respuesta.json"
}

token="4242424242:BancoDeAlertasToken_0123456789"
clave="clave de banco"
printf '%s' "$clave" > "$trabajo/smtp/clave"
responder '{"ok":true,"result":{}}'
"$python" "$raiz/tests/alertas/servidor_bot.py" "$trabajo/ca/srv.pem" "$trabajo/ca/srv.key" "$trabajo/bot" 2>/dev/null &
al_salir "kill $!"
"$python" "$raiz/tests/alertas/servidor_smtp.py" starttls 0 "$trabajo/ca/srv.pem" "$trabajo/ca/srv.key" "$trabajo/smtp" 2>/dev/null &
al_salir "kill $!"
for _ in $(seq 200); do [[ -f "$trabajo/bot/listo" && -f "$trabajo/smtp/listo" ]] && break; sleep 0.05; done
bot="https://127.0.0.1:$(cat "$trabajo/bot/listo")"
smtp="$(cat "$trabajo/smtp/listo")"

echo "== 1. Una alerta por Telegram y por correo"
"$herramienta" guardar "$trabajo/datos" "$token" "$clave"
# One send of ours gives the very body and message curl sends.
"$herramienta" enviar "$trabajo/datos" "$bot" "$ca" "$smtp"
jq -r .cuerpo "$trabajo/bot/peticiones" | head -1 > "$trabajo/cuerpo.json"
cp "$trabajo/smtp/mensaje-1.eml" "$trabajo/mensaje.eml"

hyperfine --warmup 3 --runs 30 \
  -n "enviar_alerta (Telegram + SMTP)" "'$herramienta' enviar '$trabajo/datos' '$bot' '$ca' '$smtp'" \
  -n "curl (Telegram + SMTP)" \
  "curl -sS -f --cacert '$ca' -H 'Content-Type: application/json' --data-binary @'$trabajo/cuerpo.json' \
     '$bot/bot$token/sendMessage' -o /dev/null && \
   curl -sS --cacert '$ca' --ssl-reqd --url 'smtp://127.0.0.1:$smtp' --user 'ana:$clave' \
     --login-options 'AUTH=PLAIN;AUTH=LOGIN' --mail-from bea@example.com --mail-rcpt bea@example.com \
     --upload-file '$trabajo/mensaje.eml'"

