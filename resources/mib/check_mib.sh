#!/usr/bin/env bash
# Lints KESTRAID-MIB and checks that MIB tools resolve its names to the OIDs the agent serves. The base modules of
# base/ stand in for the standard ones, which Debian does not ship.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

out=$(SMIPATH="$here/base" smilint -l 4 "$here/KESTRAID-MIB.txt" 2>&1) || { echo "$out"; exit 1; }
if [ -n "$out" ]; then
  echo "smilint:"; echo "$out"; exit 1
fi

expect() {  # name, numeric OID
  got=$(MIBS= snmptranslate -M "$here/base:$here" -m KESTRAID-MIB -On "KESTRAID-MIB::$1" 2>&1)
  [ "$got" = "$2" ] || { echo "$1: expected $2, got $got"; exit 1; }
  back=$(MIBS= snmptranslate -M "$here/base:$here" -m KESTRAID-MIB "$2" 2>&1)
  [ "$back" = "KESTRAID-MIB::$1" ] || { echo "$2: expected KESTRAID-MIB::$1, got $back"; exit 1; }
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
