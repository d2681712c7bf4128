# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# What the lane scripts share, put into each of them when they are built, so
# that every shipped script stands alone (Intune and Configuration Manager
# take one file). Windows PowerShell 5.1 under Constrained Language Mode:
# no COM, no Add-Type, only the core types.

# Where each MSI recorded its folder (INSTALLDIR, which a deployer may set):
# both write the registry's 32-bit view, which a 64-bit host reads under
# WOW6432Node and a 32-bit host as SOFTWARE itself.
function Get-TrevikInstallRecord {
    foreach ($key in 'HKLM:\SOFTWARE\WOW6432Node\trevik', 'HKLM:\SOFTWARE\trevik') {
        $values = Get-ItemProperty -LiteralPath $key -ErrorAction Ignore
        if (-not $values) { continue }
        foreach ($name in 'InstallDir_x64', 'InstallDir_x86') {
            if ($values.PSObject.Properties[$name] -and $values.$name) { [string]$values.$name }
        }
    }
}

# Where the MSIs install trevik-reading.exe: where they recorded it, then
# their default folders. A 32-bit host (Intune's default) sees the x86
# folder as ProgramFiles; ProgramW6432 is the 64-bit folder in both hosts,
# and ProgramFiles(x86) is set only on 64-bit Windows. On 32-bit Windows
# neither is set and ProgramFiles is the only folder.
function Get-TrevikReadingCandidate {
    foreach ($folder in @(Get-TrevikInstallRecord)) { Join-Path $folder 'trevik-reading.exe' }
    $folders = @($env:ProgramW6432, ${env:ProgramFiles(x86)})
    if (-not $env:ProgramW6432 -and -not ${env:ProgramFiles(x86)}) { $folders = @($env:ProgramFiles) }
    foreach ($folder in $folders) {
        if ($folder) { Join-Path (Join-Path $folder 'trevik') 'trevik-reading.exe' }
    }
}

function Find-TrevikReading {
    foreach ($candidate in @(Get-TrevikReadingCandidate)) {
        if (Test-Path -LiteralPath $candidate -PathType Leaf) { return $candidate }
    }
    return $null
}

# One reading of the lane: trevik-reading's JSON document, which bounds each
# trevik command itself. Nothing it writes to standard error may reach ours:
# Configuration Manager counts any of it as a failure.
function Read-TrevikLane {
    param([Parameter(Mandatory = $true)][string] $Path, [int] $TimeoutSeconds = 10)
    $lines = @(& $Path json --timeout $TimeoutSeconds 2>$null)
    $code = $LASTEXITCODE
    if ($code -ne 0) { return $null }
    return ($lines -join "`n") | ConvertFrom-Json
}

# One line in printable ASCII: Intune keeps 2,048 characters of a script's
# output and shows its last line, and the console's code page would mangle
# anything else. Other characters are written as \uXXXX, as trevik-reading's
# JSON writes them.
function ConvertTo-OutputLine {
    param([AllowEmptyString()][string] $Text)
    $out = ''
    foreach ($c in $Text.ToCharArray()) {
        $code = [int]$c
        if ($code -ge 0x20 -and $code -lt 0x7F -and $c -ne '\') { $out += $c }
        elseif ($c -eq '\') { $out += '\\' }
        else { $out += '\u{0:x4}' -f $code }
    }
    if ($out.Length -gt 2048) { $out = $out.Substring(0, 2045) + '...' }
    return $out
}

# The lane in one line: its state, then its readers or what went wrong;
# ConvertTo-OutputLine makes it fit for output.
function Format-TrevikLane {
    param([Parameter(Mandatory = $true)] $Lane)
    $state = [string]$Lane.state
    $detail = $Lane.discover.detail
    if ($state -eq 'readers') { $detail = @($Lane.readers) -join '; ' }
    elseif ($state -eq 'no_reader') { $detail = 'the Smart Card service lists no reader' }
    elseif ($state -eq 'service_unavailable') { $detail = 'the Smart Card service is not running' }
    elseif ($state -eq 'self_test_failed') { $detail = 'solvane failed self-test group ' + $Lane.self_test.failed_group }
    elseif ($Lane.discover.error_code) { $detail = 'PC/SC error ' + $Lane.discover.error_code }
    elseif (-not $detail) { $detail = $Lane.self_test.detail }
    if ($detail) { return $state + ': ' + $detail }
    return $state
}
