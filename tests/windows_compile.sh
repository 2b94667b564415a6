#!/usr/bin/env bash
# Compiles the platform-dependent units for Windows with the MinGW-w64 cross compiler (syntax
# and types only: nothing here runs Windows). Skipped (77) without the compiler.
set -euo pipefail
cxx=$(command -v x86_64-w64-mingw32-g++-posix || true)
[ -n "$cxx" ] || exit 77
cd "$(dirname "$0")/.."
for unit in pkg_core/platform/real_platform.cpp pkg_core/platform/executable_lookup.cpp \
            pkg_core/extensions/file_extension.cpp pkg_local_services/local_services.cpp \
            pkg_local_services/libreoffice/conversion.cpp pkg_local_services/libreoffice/kept_office.cpp \
            pkg_local_services/libreoffice/profiles.cpp pkg_local_services/services/sql_query_service.cpp; do
  "$cxx" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I. "$unit"
done
echo "windows units compile"
