#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Runs one of the suite's Pester files on PowerShell 7 (both installed by
# script/bootstrap with the .NET SDK, in TREVIK_TOOLS_DIR). "lane" runs it in
# namespaces of its own with a private PC/SC service (service.sh), stopped
# by its ids when the run ends.
# Usage: pester.sh rules|lane SOURCE_DIR BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
kind=$1 src=$(cd "$2" && pwd) build=$(cd "$3" && pwd)
tools=${TREVIK_TOOLS_DIR:-/var/cache/trevik/tools}
pwsh=$tools/powershell/pwsh
pester=$(find "$tools/nuget/pester" -path '*/tools/Pester.psd1' 2>/dev/null | sort -V | tail -n 1)
[ -x "$pwsh" ] && [ -n "$pester" ] ||
  skip_or_fail "PowerShell 7 and Pester are not in $tools (script/bootstrap installs them with the .NET SDK)"

if [ "$kind" = lane ] && [ -z "${TREVIK_PESTER_INSIDE:-}" ]; then
  needs_root "it starts a private pcscd in namespaces of its own"
  TREVIK_PESTER_INSIDE=1 exec unshare --mount --net --propagation private "$0" "$@"
fi

work_dir work "pester-$kind"
# PowerShell keeps its caches and history under HOME: the run's own.
export HOME=$work/home POWERSHELL_TELEMETRY_OPTOUT=1 POWERSHELL_UPDATECHECK=Off DOTNET_CLI_TELEMETRY_OPTOUT=1
mkdir -p "$HOME"
# What the Pester file takes, through the environment: no path is quoted into PowerShell.
export PESTER_SOURCE=$src PESTER_BUILD=$build PESTER_PWSH=$pwsh PESTER_SERVICE=""
if [ "$kind" = lane ]; then
  private_pcsc_namespace
  export TREVIK=$build/bin/trevik VIRTUAL_CARD=$build/tests/virtual_card
  service=$work/service
  on_exit "$src/tests/powershell/service.sh $service down"
  PESTER_SERVICE=$service
fi
case $kind in
  rules) file=Rules.Tests.ps1 ;;
  lane) file=Lane.Tests.ps1 ;;
  *) echo "pester.sh: rules or lane, not $kind" >&2; exit 2 ;;
esac

export PESTER_MODULE=$pester PESTER_FILE=$src/tests/powershell/$file
"$pwsh" -NoProfile -NonInteractive -Command "
  Import-Module \$env:PESTER_MODULE
  \$c = New-PesterConfiguration
  \$data = @{ Source = \$env:PESTER_SOURCE; Build = \$env:PESTER_BUILD; Service = \$env:PESTER_SERVICE; Pwsh = \$env:PESTER_PWSH }
  if (-not \$env:PESTER_SERVICE) { \$data.Remove('Service'); \$data.Remove('Pwsh') }
  \$c.Run.Container = New-PesterContainer -Path \$env:PESTER_FILE -Data \$data
  \$c.Run.Exit = \$true
  \$c.Output.Verbosity = 'Detailed'
  \$c.Output.RenderMode = 'Plaintext'
  Invoke-Pester -Configuration \$c" || fail "Pester: $file failed"
ok "Pester: $file"
