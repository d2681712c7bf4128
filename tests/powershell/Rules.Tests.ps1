# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Windows PowerShell 5.1's rules on every shipped script and the module, as
# built for both architectures, and on every PowerShell block of the docs;
# and the rules themselves, each seen catching what it is for.
param([string] $Source, [string] $Build)

BeforeDiscovery {
    $shipped = @(Get-ChildItem -Recurse -File -Path (Join-Path $Build 'powershell') -Include *.ps1, *.psm1, *.psd1 |
            ForEach-Object { @{ File = $_.FullName; Name = $_.FullName.Substring($Build.Length + 1) } })
    $docs = @('README.md', 'docs/fleet.md') | ForEach-Object { Join-Path $Source $_ }
}

BeforeAll {
    Import-Module (Join-Path $PSScriptRoot 'WindowsPowerShell51.psm1') -Force
}

Describe 'the shipped PowerShell' {
    It '<Name> keeps the rules of a script that a lane runs unsigned' -ForEach $shipped {
        $findings = @(Get-WindowsPowerShell51Finding -Path $File -Lane)
        $findings | Format-Table -AutoSize | Out-String | Write-Host
        $findings.Count | Should -Be 0
    }

    It 'holds the six scripts, the compliance rules, the module and the Zabbix item for <_>' -ForEach @('x64', 'x86') {
        $folder = Join-Path (Join-Path $Build 'powershell') $_
        $names = @(Get-ChildItem -Recurse -File $folder | ForEach-Object { $_.FullName.Substring($folder.Length + 1) } | Sort-Object)
        $names | Should -Be @('Modules/Trevik/Trevik.psd1', 'Modules/Trevik/Trevik.psm1', 'scripts/Detect-TrevikInstall.ps1',
            'scripts/Detect-TrevikLane.ps1', 'scripts/Get-TrevikCompliance.ps1', 'scripts/Get-TrevikLaneState.ps1',
            'scripts/Register-TrevikReading.ps1', 'scripts/Repair-TrevikLane.ps1', 'scripts/trevik-compliance.json',
            'zabbix/trevik.conf')
    }

    It 'has a manifest that PowerShell accepts, for both editions from 5.1, with an explicit export list' {
        $manifest = Test-ModuleManifest -Path (Join-Path $Build 'powershell/x64/Modules/Trevik/Trevik.psd1') -ErrorAction Stop
        $manifest.PowerShellVersion | Should -Be ([version]'5.1')
        $manifest.CompatiblePSEditions | Should -Be @('Desktop', 'Core')
        $data = Import-PowerShellDataFile (Join-Path $Build 'powershell/x64/Modules/Trevik/Trevik.psd1')
        $data.FunctionsToExport | Should -Be @('Get-TrevikReading', 'Get-TrevikReader', 'Test-TrevikSelfTest', 'Invoke-TrevikProbe', 'Get-TrevikFleetReading')
        foreach ($list in 'CmdletsToExport', 'VariablesToExport', 'AliasesToExport') { @($data[$list]).Count | Should -Be 0 }
        $version = (Select-String -Path (Join-Path $Source 'CMakeLists.txt') -Pattern 'project\(trevik VERSION ([0-9.]+)').Matches[0].Groups[1].Value
        $manifest.Version | Should -Be ([version]$version)
    }

    It 'exports exactly the manifest''s commands, each with help' {
        $module = Import-Module (Join-Path $Build 'powershell/x64/Modules/Trevik/Trevik.psd1') -PassThru -Force
        try {
            @($module.ExportedCommands.Keys | Sort-Object) |
                Should -Be @('Get-TrevikFleetReading', 'Get-TrevikReader', 'Get-TrevikReading', 'Invoke-TrevikProbe', 'Test-TrevikSelfTest')
            $common = [System.Management.Automation.PSCmdlet]::CommonParameters
            foreach ($name in $module.ExportedCommands.Keys) {
                $help = Get-Help $name -Full
                $help.Synopsis | Should -Not -BeNullOrEmpty
                (Get-Command $name).Parameters.Keys | Should -Contain 'TimeoutSeconds'
                # Every parameter described, the output named, an example given, as Get-Help -Full shows them.
                foreach ($parameter in (Get-Command $name).Parameters.Keys | Where-Object { $_ -notin $common }) {
                    $described = @($help.parameters.parameter | Where-Object name -eq $parameter)
                    ($described.description | Out-String).Trim() | Should -Not -BeNullOrEmpty -Because "$name -$parameter"
                }
                ($help.returnValues | Out-String).Trim() | Should -Not -BeNullOrEmpty -Because "$name's outputs"
                @($help.examples.example).Count | Should -BeGreaterThan 0 -Because "$name's examples"
                $full = Get-Help $name -Full | Out-String -Width 200
                $full | Should -Match 'OUTPUTS'
                $full | Should -Match '-TimeoutSeconds <Int32>'
            }
            (Get-Help Get-TrevikReading -Full | Out-String -Width 200) | Write-Host
        } finally { Remove-Module Trevik }
    }
}

Describe 'the PowerShell in the docs' {
    It 'parses in every block of <_>, as Windows PowerShell 5.1 would' -ForEach $docs {
        $blocks = @(Get-MarkdownPowerShellBlock -Path $_)
        $blocks.Count | Should -BeGreaterThan 0
        $findings = @($blocks | ForEach-Object { Get-WindowsPowerShell51Finding -Path $_.Path -Text $_.Text })
        $findings | Format-Table -AutoSize | Out-String | Write-Host
        $findings.Count | Should -Be 0
    }
}

Describe 'the rules' {
    It 'finds <Rule> in: <Code>' -ForEach @(
        @{ Rule = 'syntax'; Code = '$a = $b ? 1 : 2' }
        @{ Rule = 'syntax'; Code = '$a = $b ?? 2' }
        @{ Rule = 'syntax'; Code = '$a ??= 2' }
        @{ Rule = 'syntax'; Code = 'Get-Item x && Get-Item y' }
        @{ Rule = 'syntax'; Code = 'Get-Item x || exit 1' }
        @{ Rule = 'syntax'; Code = '${a}?.Length' }
        @{ Rule = 'syntax'; Code = '"`e[1m"' }
        @{ Rule = 'syntax'; Code = '"`u{20AC}"' }
        @{ Rule = 'syntax'; Code = '1..3 | ForEach-Object -Parallel { $_ }' }
        @{ Rule = 'syntax'; Code = 'function f { process { 1 } clean { 2 } }' }
        @{ Rule = 'syntax'; Code = 'if ($a { }' }
        @{ Rule = 'file'; Code = '$x | Out-File C:\textfile_inputs\trevik.prom' }
        @{ Rule = 'file'; Code = '$x > C:\textfile_inputs\trevik.prom' }
        @{ Rule = 'file'; Code = 'Set-Content -Path a.prom -Value $x -Encoding UTF8' }
        @{ Rule = 'file'; Code = '$rows | Export-Csv -Encoding UTF8 fleet.csv' }
        @{ Rule = 'clm'; Code = '$i = New-Object -ComObject WindowsInstaller.Installer' }
        @{ Rule = 'clm'; Code = 'Add-Type -TypeDefinition $code' }
        @{ Rule = 'clm'; Code = '$p = New-Object System.Diagnostics.ProcessStartInfo; [System.Diagnostics.Process]::Start($p)' }
        @{ Rule = 'clm'; Code = '$s = New-Object -TypeName System.Diagnostics.ProcessStartInfo' }
        @{ Rule = 'clm'; Code = '$s = New-Object Net.WebClient' }
        @{ Rule = 'clm'; Code = '$o = [pscustomobject]@{ A = 1 }' }
        @{ Rule = 'clm'; Code = '[IO.File]::ReadAllText("a")' }
        @{ Rule = 'clm'; Code = 'if ($PSCmdlet.ShouldProcess("x")) { }' }
        @{ Rule = 'clm'; Code = 'function f { $e = New-Object System.IO.FileNotFoundException "x" }' }
        @{ Rule = 'clm'; Code = 'function f { if ($ExecutionContext.SessionState.LanguageMode -eq ''FullLanguage'') { return }; New-Object Net.WebClient }' }
        @{ Rule = 'paths'; Code = '$exe = "$env:ProgramFiles\trevik\trevik-reading.exe"' }
        @{ Rule = 'paths'; Code = '& "C:\Windows\System32\sc.exe" query scardsvr' }
    ) {
        $findings = @(Get-WindowsPowerShell51Finding -Path fixture -Text $Code -Lane)
        @($findings | Where-Object Rule -EQ $Rule).Count | Should -BeGreaterThan 0
    }

    It 'finds nothing in what 5.1 and a locked-down lane take: <Code>' -ForEach @(
        @{ Code = 'if ($b) { $a = 1 } else { $a = 2 }' }
        @{ Code = '& $exe json 2>$null' }
        @{ Code = '$o = New-Object psobject -Property ([ordered]@{ A = [version]"1.0" })' }
        @{ Code = '$o = New-Object -Property @{ A = 1 } -TypeName PSObject' }
        @{ Code = '$exe = @($env:ProgramW6432, $env:ProgramFiles) -join ";"' }
        @{ Code = '& "$env:WINDIR\sysnative\sc.exe" query scardsvr' }
        @{ Code = "function f {`n    if (`$ExecutionContext.SessionState.LanguageMode -ne 'FullLanguage') { return }`n    New-Object System.IO.FileNotFoundException 'x'`n}" }
    ) {
        @(Get-WindowsPowerShell51Finding -Path fixture -Text $Code -Lane).Count | Should -Be 0
    }

    It 'finds a byte outside ASCII and a byte-order mark in a file' -ForEach @(
        @{ Bytes = [byte[]](0xEF, 0xBB, 0xBF) + [System.Text.Encoding]::ASCII.GetBytes("'x'`n") }
        @{ Bytes = [System.Text.Encoding]::UTF8.GetBytes("'Lecteur `u{00E9}t`u{00E9}'`n") }
    ) {
        $file = Join-Path $TestDrive 'fixture.ps1'
        [System.IO.File]::WriteAllBytes($file, $Bytes)
        @(Get-WindowsPowerShell51Finding -Path $file | Where-Object Rule -EQ 'ascii').Count | Should -Be 1
    }
}
