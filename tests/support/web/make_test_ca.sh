#!/usr/bin/env bash
# Makes the test certificate authority and a server certificate for
# 127.0.0.1 and localhost in the folder given (run by the build). Only tests
# use them: the authority is trusted in the test Wine prefix alone, and its
# key never leaves the build folder.
#   ca.der                 the authority's certificate (DER), added to the prefix's Root store
#   server.pem, server.key the server's certificate and key for the TLS front
#   untrusted.pem, .key    a self-signed certificate for the same names, which
#                          nothing trusts (Scheme::HttpsUntrusted)
set -euo pipefail
out="$1"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

cat >"$tmp/ext.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Quavelle Test Authority
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
# Wine's name check compares the host only with DNS names, so 127.0.0.1 is
# listed as one as well as an IP address.
subjectAltName = IP:127.0.0.1, DNS:127.0.0.1, DNS:localhost
authorityKeyIdentifier = keyid
subjectKeyIdentifier = hash
CNF

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -keyout "$tmp/ca.key" -out "$tmp/ca.pem" \
  -config "$tmp/ext.cnf" -extensions ca 2>/dev/null
openssl req -newkey rsa:2048 -nodes -sha256 -keyout "$tmp/server.key" -out "$tmp/server.csr" \
  -subj "/CN=localhost" 2>/dev/null
openssl x509 -req -sha256 -days 3650 -in "$tmp/server.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" \
  -CAcreateserial -out "$tmp/server.pem" -extfile "$tmp/ext.cnf" -extensions server 2>/dev/null
openssl x509 -in "$tmp/ca.pem" -outform der -out "$tmp/ca.der"

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -keyout "$tmp/untrusted.key" \
  -out "$tmp/untrusted.pem" -subj "/CN=localhost" -addext "subjectAltName = IP:127.0.0.1, DNS:127.0.0.1, DNS:localhost" \
  2>/dev/null

cp "$tmp/server.pem" "$tmp/server.key" "$tmp/untrusted.pem" "$tmp/untrusted.key" "$out/"
# Last, so that a half-made folder is made again by the next build.
cp "$tmp/ca.der" "$out/ca.der"
