#!/usr/bin/env bash
# Two runs of hyperfine against the loopback servers of the tests (a CA made
# here with openssl):
# 1. One alert on both channels (Telegram Bot API over HTTPS, SMTP with
#    STARTTLS) by enviar_alerta, against curl posting the same Telegram body
#    and curl sending the same message.
# 2. "Buscar mi chat": alertas_buscar_chat through the program's web shell over
#    100 pending updates, against curl fetching getUpdates piped to jq making
#    the same chat list.
#   bench/compare/alertas.sh [build folder]   (built with -DQUORVANE_BENCH=ON)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
herramienta="$build/bin/enviar_alerta"
programa="$build/bin/quorvane-banco-alertas"
for p in "$herramienta" "$programa"; do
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

echo "== 2. Buscar mi chat: 100 actualizaciones pendientes de 10 chats"
"$python" - "$trabajo/updates.json" <<'PY'
import json, sys
u = []
for i in range(100):
    chat = {"id": 700000 + i % 10, "type": "private", "first_name": "Persona %d" % (i % 10)}
    if i % 10 == 3:
        chat = {"id": -1001000000000 - i % 10, "type": "supergroup", "title": "Grupo %d" % i}
    u.append({"update_id": 1000 + i, "message": {"message_id": i, "date": 1700000000 + i, "chat": chat, "text": "hola"}})
json.dump({"ok": True, "result": u}, open(sys.argv[1], "w"))
PY
responder "$(cat "$trabajo/updates.json")"
# The same list as the command: newest first, one entry per chat.
filtro='[.result | reverse[] | objects | (.message, .edited_message, .channel_post, .edited_channel_post, .my_chat_member)
  | objects | .chat | objects | select((.id | type) == "number" and .id == (.id | floor))]
  | reduce .[] as $c ([]; if any(.[]; .id == ($c.id | tostring)) then . else . + [{id: ($c.id | tostring),
      nombre: (if ($c.title | type) == "string" then $c.title else ([$c.first_name, $c.last_name] | map(strings) | join(" ")) end),
      tipo: ($c.type // "")}] end)'
echo '{"C": {"carpeta": "/"}}' > "$trabajo/unidades.json"
jq -n --arg b "$bot" --arg a "$ca" '{bot: $b, autoridad: $a, autoridad_correo: $a}' > "$trabajo/salidas.json"
QUORVANE_NAVEGADOR=ninguno QUORVANE_UNIDADES="$trabajo/unidades.json" \
  QUORVANE_PRUEBA_SALIDAS_ALERTAS="$trabajo/salidas.json" "$programa" > "$trabajo/ventana.out" 2>/dev/null &
ventana=$!
al_salir "kill $ventana"
for _ in $(seq 400); do grep -q '^http' "$trabajo/ventana.out" 2>/dev/null && break; sleep 0.05; done
direccion="$(head -1 "$trabajo/ventana.out")"
[[ "$direccion" =~ ^http://127\.0\.0\.1:([0-9]+)/\?t=([0-9a-f]+)$ ]] || { echo "la ventana no dio su dirección" >&2; exit 1; }
puerto="${BASH_REMATCH[1]}"
sesion="$(curl -sS -f -X POST -H "X-Quorvane-Codigo: ${BASH_REMATCH[2]}" "http://127.0.0.1:$puerto/sesion" | jq -r .token)"
pedir="curl -sS -f -X POST -H 'X-Quorvane-Token: $sesion' -H 'Content-Type: application/json' \
  --data '{\"token\": \"$token\"}' 'http://127.0.0.1:$puerto/ipc/alertas_buscar_chat'"
nuestro="$(eval "$pedir")"
suyo="$(curl -sS -f --cacert "$ca" "$bot/bot$token/getUpdates" | jq -c "$filtro")"
[[ "$nuestro" == "$suyo" ]] || { echo "las listas difieren:"; echo "$nuestro"; echo "$suyo"; exit 1; } >&2
echo "$(jq length <<<"$nuestro") chats, la misma lista por los dos caminos"

hyperfine --warmup 3 --runs 30 \
  -n "alertas_buscar_chat (web shell)" "$pedir -o /dev/null" \
  -n "curl getUpdates | jq" "curl -sS -f --cacert '$ca' '$bot/bot$token/getUpdates' | jq -c '$filtro' > /dev/null"
curl -sS -X POST -H "X-Quorvane-Token: $sesion" -H 'Content-Type: application/json' --data '{}' \
  "http://127.0.0.1:$puerto/ipc/cerrar_igual" -o /dev/null || true
