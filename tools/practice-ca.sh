#!/usr/bin/env bash
# Makes the practice's certificates for the presence service: the practice CA,
# the server's certificate with its host names, and one per workstation.
# ECDSA P-256 keys (fast handshakes), written 0600; certificates 0644.
#
#   tools/practice-ca.sh ca DIR                     DIR/ca.key, DIR/ca.crt
#   tools/practice-ca.sh server DIR NAME HOST...    DIR/NAME.key, DIR/NAME.crt (HOSTs: names or IP addresses)
#   tools/practice-ca.sh workstation DIR NAME       DIR/NAME.key, DIR/NAME.crt
#
# DAYS (default 825) sets how long the certificates are valid, CA_DAYS (3650) the CA's.
set -euo pipefail
umask 077

usage() { sed -n '2,10p' "$0" >&2; exit 2; }
[ $# -ge 2 ] || usage
cmd=$1
dir=$2
days=${DAYS:-825}
ca_days=${CA_DAYS:-3650}
mkdir -p "$dir"

new_key() {
  local key=$1
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$key"
  chmod 600 "$key"
}

# A name for the certificate's subject: letters, digits, dot, dash and underscore only.
check_name() {
  [[ $1 =~ ^[A-Za-z0-9._-]+$ ]] || { echo "practice-ca: \"$1\" is no valid name" >&2; exit 2; }
}

sign() {
  local name=$1 ext=$2
  local key="$dir/$name.key" csr="$dir/$name.csr" crt="$dir/$name.crt" extfile="$dir/$name.ext"
  [ -f "$dir/ca.key" ] && [ -f "$dir/ca.crt" ] || { echo "practice-ca: make the CA first ($0 ca $dir)" >&2; exit 1; }
  new_key "$key"
  openssl req -new -key "$key" -subj "/O=Scrivana practice/CN=$name" -out "$csr"
  printf '%s\n' "$ext" > "$extfile"
  openssl x509 -req -in "$csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial \
    -days "$days" -sha256 -extfile "$extfile" -out "$crt"
  chmod 644 "$crt"
  rm -f "$csr" "$extfile"
  echo "$crt"
}

case "$cmd" in
ca)
  new_key "$dir/ca.key"
  openssl req -new -x509 -key "$dir/ca.key" -sha256 -days "$ca_days" \
    -subj "/O=Scrivana practice/CN=Scrivana practice CA" \
    -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out "$dir/ca.crt"
  chmod 644 "$dir/ca.crt"
  echo "$dir/ca.crt"
  ;;
server)
  [ $# -ge 4 ] || usage
  name=$3; shift 3
  check_name "$name"
  sans=()
  for h in "$@"; do
    if [[ $h =~ ^[0-9.]+$ || $h == *:* ]]; then sans+=("IP:$h")
    elif [[ $h =~ ^[A-Za-z0-9.-]+$ ]]; then sans+=("DNS:$h")
    else echo "practice-ca: \"$h\" is no host name" >&2; exit 2
    fi
  done
  san=$(IFS=,; echo "${sans[*]}")
  sign "$name" "basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=$san"
  ;;
workstation)
  [ $# -eq 3 ] || usage
  check_name "$3"
  sign "$3" "basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=clientAuth"
  ;;
*) usage ;;
esac
