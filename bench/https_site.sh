# The https side of the benchmark site, sourced after site_server.sh: a test CA and a server
# certificate for localhost and 127.0.0.1 made afresh in the temporary folder with the openssl
# command, and the nginx settings that serve the site over TLS with them.
#
#   bench_https_prepare   makes the certificates (sets `ca_file`) and sets the nginx hooks
#   bench_https_url       turns `url` into the https URL of the served site
#
# RESUME=0 makes nginx refuse session resumption (no session cache, no tickets), so that every
# connection makes a full handshake; TLS=1.2 or TLS=1.3 makes it speak that version alone.

bench_https_prepare() {
  local tls=$work/tls
  mkdir -p "$tls"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=Quorrel bench CA" -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -subj "/CN=localhost" -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > "$tls/ext.cnf"
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" \
    -CAcreateserial -days 2 -extfile "$tls/ext.cnf" -out "$tls/server.pem" 2>/dev/null
  ca_file=$tls/ca.pem

  # Read by bench_start_nginx: what follows the listen address, and the server's own lines.
  nginx_listen_options=" ssl"
  local protocols="TLSv1.2 TLSv1.3"
  [ -n "${TLS:-}" ] && protocols="TLSv${TLS}"
  nginx_server_lines="ssl_certificate $tls/server.pem;
    ssl_certificate_key $tls/server.key;
    ssl_protocols $protocols;"
  if [ "${RESUME:-1}" = 0 ]; then
    nginx_server_lines+="
    ssl_session_cache off;
    ssl_session_tickets off;"
  else
    nginx_server_lines+="
    ssl_session_cache shared:bench:1m;"
  fi
}

bench_https_url() { url="https://${1:-127.0.0.1}:$port/"; }
