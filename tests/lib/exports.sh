#!/usr/bin/env bash
# The shared library exports its pellmor_ calls and nothing else, and carries its soname.
#   tests/lib/exports.sh LIBRARY
set -euo pipefail
library=$1
case "$library" in
  *.dll)
    # The names of the DLL's export table.
    exported=$(objdump -p "$library" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
      sed -n 's/^\s*\[ *[0-9]*\] //p')
    ;;
  *) exported=$(nm -D --defined-only "$library" | awk '{ print $NF }') ;;
esac
others=$(printf '%s\n' "$exported" | grep -v '^pellmor_' || true)
if [ -n "$others" ]; then
  echo "exported besides the pellmor_ calls:"
  printf '%s\n' "$others" | head -n 20
  exit 1
fi
for call in pellmor_abi_version pellmor_open pellmor_close pellmor_read pellmor_extract \
  pellmor_insert_buffer pellmor_create; do
  printf '%s\n' "$exported" | grep -qx "$call" || { echo "missing: $call"; exit 1; }
done
case "$library" in
  *.dll) ;;
  *) objdump -p "$library" | grep -q 'SONAME *libpellmor\.so\.1$' || { echo "no soname libpellmor.so.1"; exit 1; } ;;
esac
echo "exports of $library: only pellmor_ calls"
