#!/usr/bin/env bash
# Lints KESTRAID-MIB and checks that MIB tools resolve its names to the OIDs the agent serves. The base modules of
# base/ stand in for the standard ones, which Debian does not ship.
# The tools run on a configuration and state folder of the check's own: the machine's and the user's are neither
# read nor written, and a first run on a machine says what every other run says.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kestraid-mib.XXXXXX")
trap 'rm -rf "$work"' EXIT
: >"$work/smi.conf"
export MIBS= SNMPCONFPATH="$work/net-snmp-conf" SNMP_PERSISTENT_DIR="$work/net-snmp-state"

out=$(SMIPATH="$here/base" smilint -c "$work/smi.conf" -l 4 "$here/KESTRAID-MIB.txt" 2>&1) || { echo "$out"; exit 1; }
if [ -n "$out" ]; then
  echo "smilint:"; echo "$out"; exit 1
fi

# snmptranslate's answer is its standard output; what it says on standard error is shown only when the answer is wrong.
translate() {
  snmptranslate -M "$here/base:$here" -m KESTRAID-MIB "$@" 2>"$work/stderr" || true
}
expect() {  # name, numeric OID
  got=$(translate -On "KESTRAID-MIB::$1")
  [ "$got" = "$2" ] || { echo "$1: expected $2, got $got"; cat "$work/stderr"; exit 1; }
  back=$(translate "$2")
  [ "$back" = "KESTRAID-MIB::$1" ] || { echo "$2: expected KESTRAID-MIB::$1, got $back"; cat "$work/stderr"; exit 1; }
}
root=.1.3.6.1.4.1.32473.1.1
expect adapterNumber $root.1.1.1
expect adapterProductName $root.1.1.23
expect logDrvStatRate6 $root.2.1.19
expect physDrvOtherErrors $root.3.1.15
expect channelActivity $root.4.1.4
expect totalStatRate1 $root.9
expect totalStatRate6 $root.14
expect trapAdapter $root.200.1001
expect trapDeviceText $root.200.1010
expect adapterChangedTrap $root.200.0.9001
expect batteryTrap04 $root.200.0.9022
echo "KESTRAID-MIB: lint clean, names resolve"
