# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The lane scripts and the Trevik module run for real on PowerShell 7
# against the Linux trevik and trevik-reading and a private pcscd
# (service.sh): no service, no reader, readers with hostile names and a
# card, a frozen service, a library that fails its self-test, trevik
# missing. The scripts run as Intune and Configuration Manager start them,
# in a process of their own (-NoProfile -File), and also under Constrained
# Language Mode; what is checked is what those tools read: the exit code,
# standard output byte for byte, and standard error, which must stay empty.
# What only Windows has (the registry, the Smart Card service's control,
# Task Scheduler) sits behind small functions of the scripts' own, which
# these tests replace with mocks.
param([string] $Source, [string] $Build, [string] $Service, [string] $Pwsh)

BeforeAll {
    $Scripts = Join-Path $Build 'powershell/x64/scripts'
    $Trevik = Join-Path $Build 'bin/trevik'
    $Reading = Join-Path $Build 'bin/trevik-reading'
    $ServiceScript = Join-Path $Source 'tests/powershell/service.sh'

    function Set-LaneService {
        & bash $ServiceScript $Service @args
        if ($LASTEXITCODE -ne 0) { throw "service.sh $args failed" }
    }

    # Program Files folders of the test's own, as Windows names them: the
    # 64-bit one, the x86 one, and the one folder of 32-bit Windows.
    $ProgramFiles = @{ x64 = "$TestDrive/pf64"; x86 = "$TestDrive/pf86"; win32 = "$TestDrive/pf32" }
    function Install-Trevik([string] $Where) {
        $folder = Join-Path $ProgramFiles[$Where] 'trevik'
        New-Item -ItemType Directory -Force $folder | Out-Null
        New-Item -ItemType SymbolicLink -Force -Path (Join-Path $folder 'trevik-reading.exe') -Target $Reading | Out-Null
    }
    function Uninstall-Trevik([string] $Where) { Remove-Item -Recurse -Force (Join-Path $ProgramFiles[$Where] 'trevik') -ErrorAction SilentlyContinue }

    # The environment of each host that runs the scripts.
    $Hosts = @{
        '64-bit' = @{ ProgramFiles = $ProgramFiles.x64; 'ProgramFiles(x86)' = $ProgramFiles.x86; ProgramW6432 = $ProgramFiles.x64
            PROCESSOR_ARCHITECTURE = 'AMD64'; PROCESSOR_ARCHITEW6432 = $null }
        '32-bit on 64-bit Windows' = @{ ProgramFiles = $ProgramFiles.x86; 'ProgramFiles(x86)' = $ProgramFiles.x86
            ProgramW6432 = $ProgramFiles.x64; PROCESSOR_ARCHITECTURE = 'x86'; PROCESSOR_ARCHITEW6432 = 'AMD64' }
        '32-bit Windows' = @{ ProgramFiles = $ProgramFiles.win32; 'ProgramFiles(x86)' = $null; ProgramW6432 = $null
            PROCESSOR_ARCHITECTURE = 'x86'; PROCESSOR_ARCHITEW6432 = $null }
    }

    # A PowerShell of its own, as Intune and Configuration Manager start one:
    # its exit code and both streams as they were written.
    function Start-PowerShell {
        param([string[]] $Arguments, [hashtable] $Environment = @{})
        $start = New-Object System.Diagnostics.ProcessStartInfo $Pwsh
        foreach ($a in @('-NoProfile', '-NonInteractive') + $Arguments) { $start.ArgumentList.Add($a) }
        foreach ($key in $Environment.Keys) {
            if ($null -eq $Environment[$key]) { [void]$start.Environment.Remove($key) } else { $start.Environment[$key] = $Environment[$key] }
        }
        $start.RedirectStandardOutput = $true
        $start.RedirectStandardError = $true
        $process = [System.Diagnostics.Process]::Start($start)
        $stdout = $process.StandardOutput.ReadToEndAsync()
        $stderr = $process.StandardError.ReadToEndAsync()
        $process.WaitForExit()
        [pscustomobject]@{ ExitCode = $process.ExitCode; Stdout = $stdout.Result; Stderr = $stderr.Result }
    }

    # Runs a shipped script that way (-File), or under Constrained Language Mode.
    function Invoke-LaneScript {
        param([string] $Name, [string] $HostKind = '64-bit', [hashtable] $Environment = @{}, [switch] $Constrained)
        $variables = $Hosts[$HostKind].Clone()
        foreach ($key in $Environment.Keys) { $variables[$key] = $Environment[$key] }
        $variables['LANE_SCRIPT'] = Join-Path $Scripts $Name
        $arguments = @('-File', $variables['LANE_SCRIPT'])
        if ($Constrained) {
            $arguments = @('-Command', '$ExecutionContext.SessionState.LanguageMode = ''ConstrainedLanguage''; & $env:LANE_SCRIPT; exit $LASTEXITCODE')
        }
        Start-PowerShell -Arguments $arguments -Environment $variables
    }

    # What Intune and Configuration Manager read of a run: the exit code, the
    # output (exactly, or a pattern), and nothing on standard error.
    function Assert-LaneRun {
        param($Run, [int] $ExitCode, [string] $Stdout, [string] $Pattern, [string] $Because = '')
        if ($PSBoundParameters.ContainsKey('Pattern')) { $Run.Stdout | Should -Match $Pattern -Because $Because }
        else { $Run.Stdout | Should -BeExactly $Stdout -Because $Because }
        $Run.Stderr | Should -BeExactly '' -Because $Because
        $Run.ExitCode | Should -Be $ExitCode -Because $Because
    }

    # What trevik itself says, for the answers the module must match.
    function Invoke-Trevik { (& $Trevik @args) -join "`n" }

    Install-Trevik x64
}

Describe 'Detect-TrevikLane.ps1 (Intune Remediations detection)' {
    Context 'where it looks for trevik-reading.exe' {
        BeforeAll { . (Join-Path $Scripts 'Detect-TrevikLane.ps1') }
        It 'finds an MSI install in <Where> from a <HostKind> host' -ForEach @(
            @{ HostKind = '64-bit'; Where = 'x64' }
            @{ HostKind = '64-bit'; Where = 'x86' }
            @{ HostKind = '32-bit on 64-bit Windows'; Where = 'x64' }
            @{ HostKind = '32-bit on 64-bit Windows'; Where = 'x86' }
            @{ HostKind = '32-bit Windows'; Where = 'win32' }
        ) {
            Uninstall-Trevik x64
            Install-Trevik $Where
            try {
                $run = Invoke-LaneScript Detect-TrevikLane.ps1 -HostKind $HostKind
                Assert-LaneRun $run -Stdout "service_unavailable: the Smart Card service is not running`n" -ExitCode 1
            } finally {
                Uninstall-Trevik $Where
                Install-Trevik x64
            }
        }

        It 'finds the install where the MSI recorded it (INSTALLDIR anywhere), before the default folders' {
            $custom = Join-Path $TestDrive 'D/Apps/trevik'
            New-Item -ItemType Directory -Force $custom | Out-Null
            New-Item -ItemType SymbolicLink -Force -Path (Join-Path $custom 'trevik-reading.exe') -Target $Reading | Out-Null
            Mock Get-TrevikInstallRecord { $custom }
            $env:ProgramW6432 = $ProgramFiles.x64
            try {
                @(Get-TrevikReadingCandidate)[0] | Should -BeExactly (Join-Path $custom 'trevik-reading.exe')
                Find-TrevikReading | Should -BeExactly (Join-Path $custom 'trevik-reading.exe')
                Uninstall-Trevik x64
                Find-TrevikReading | Should -BeExactly (Join-Path $custom 'trevik-reading.exe')
            } finally { Install-Trevik x64; Remove-Item Env:ProgramW6432 }
            Mock Get-TrevikInstallRecord { }
            Find-TrevikReading | Should -Not -BeLike "$custom*"
        }

        It 'says trevik_missing from a <_> host where nothing is installed' -ForEach @('64-bit', '32-bit on 64-bit Windows', '32-bit Windows') {
            Uninstall-Trevik x64
            try {
                $run = Invoke-LaneScript Detect-TrevikLane.ps1 -HostKind $_
                Assert-LaneRun $run -Stdout "trevik_missing: trevik-reading.exe is not installed`n" -ExitCode 1
            } finally { Install-Trevik x64 }
        }
    }

    Context 'each state of the lane, also under Constrained Language Mode' {
        It 'answers <Expected> (exit <Code>) when <Case>' -ForEach @(
            @{ Case = 'there is no service'; Setup = @('down'); Expected = 'service_unavailable: the Smart Card service is not running'; Code = 1 }
            @{ Case = 'the service has no reader'; Setup = @('up'); Wait = 'NO_READERS:'; Expected = 'no_reader: the Smart Card service lists no reader'; Code = 1 }
            @{ Case = 'the self-test fails'; Setup = @('down'); Faulty = $true; Expected = 'self_test_failed: solvane failed self-test group 6'; Code = 1 }
            @{ Case = 'a reader answers'; Setup = @('up', 'Lane', '36864'); Wait = 'Lane 00 01'; Expected = 'readers: Lane 00 00; Lane 00 01'; Code = 0 }
        ) {
            Set-LaneService @Setup
            if ($Wait) { Set-LaneService wait $Wait }
            $environment = @{}
            if ($Faulty) { $environment.LD_LIBRARY_PATH = Join-Path $Build 'tests/process/faulty/probe_guard' }
            foreach ($constrained in $false, $true) {
                $run = Invoke-LaneScript Detect-TrevikLane.ps1 -Environment $environment -Constrained:$constrained
                Assert-LaneRun $run -Stdout "$Expected`n" -ExitCode $Code -Because "constrained: $constrained"
            }
        }
    }

    Context 'readers with hostile names' {
        BeforeAll {
            $names = @("O'Brien's lane", 'back\slash', 'cost $5 `id`', "Lecteur `u{00E9}t`u{00E9} `u{20AC}")
            Set-LaneService up $names[0] 35840 $names[1] 35842 $names[2] 35844 $names[3] 35846
            Set-LaneService wait "$($names[3]) 00 01"
            $expected = @(foreach ($name in $names) { "$name 00 00"; "$name 00 01" })
        }

        It 'writes them in one line of printable ASCII, escaped as the JSON escapes them' {
            $run = Invoke-LaneScript Detect-TrevikLane.ps1 -Constrained
            Assert-LaneRun $run -Pattern '^readers: [\x20-\x7E]*\n$' -ExitCode 0
            $listed = @($run.Stdout.TrimEnd("`n").Substring('readers: '.Length) -split '; ')
            $escaped = @($expected | ForEach-Object { $_.Replace('\', '\\').Replace("`u{00E9}", '\u00e9').Replace("`u{20AC}", '\u20ac') })
            ($listed | Sort-Object) | Should -BeExactly ($escaped | Sort-Object)
        }

        It 'keeps to 2,048 characters, Intune''s limit, counted after escaping' {
            . (Join-Path $Scripts 'Detect-TrevikLane.ps1')
            ConvertTo-OutputLine ('x' * 2048) | Should -BeExactly ('x' * 2048)
            $line = ConvertTo-OutputLine ("`u{20AC}" * 1000)
            $line.Length | Should -Be 2048
            $line | Should -BeExactly (('\u20ac' * 340) + '\u20a' + '...')
            ConvertTo-OutputLine "two`nlines`ttab" | Should -BeExactly 'two\u000alines\u0009tab'
        }
    }

    Context 'a frozen service' {
        BeforeAll {
            Set-LaneService up Frozen 35870
            Set-LaneService wait 'Frozen 00 01'
            Set-LaneService freeze
        }
        AfterAll { Set-LaneService thaw }

        It 'answers timed_out within its time-out, and nothing on standard error' {
            $run = Invoke-LaneScript Detect-TrevikLane.ps1 -Constrained
            Assert-LaneRun $run -Pattern '^timed_out: .*trevik --discover.*\n$' -ExitCode 1
        }
    }
}

Describe 'Intune custom compliance and the Configuration Manager configuration item' {
    BeforeAll {
        # Intune's documented rules for a custom compliance JSON ("Custom
        # compliance JSON files for Microsoft Intune"), written down: a Rules
        # array of up to 100 rules in at most 100 KB; each rule has exactly
        # SettingName (case-sensitive), Operator, DataType, Operand, MoreInfoUrl
        # and RemediationStrings; six operators, six data types; at least one
        # remediation string in en_US, in listed languages only.
        $Operators = @('IsEquals', 'NotEquals', 'GreaterThan', 'GreaterEquals', 'LessThan', 'LessEquals')
        $DataTypes = @('Boolean', 'Int64', 'Double', 'String', 'DateTime', 'Version')
        $Languages = @('cs_CZ', 'da_DK', 'de_DE', 'el_GR', 'en_US', 'es_ES', 'fi_FI', 'fr_FR', 'hu_HU', 'it_IT', 'ja_JP',
            'ko_KR', 'nb_NO', 'nl_NL', 'pl_PL', 'pt_BR', 'ro_RO', 'ru_RU', 'sv_SE', 'tr_TR', 'zh_CN', 'zh_TW')
        function Get-ComplianceRuleFinding {
            param([string] $Path)
            $bytes = [System.IO.File]::ReadAllBytes($Path)
            if ($bytes.Length -gt 100KB) { "the file is $($bytes.Length) bytes, over 100 KB" }
            $document = [System.Text.Encoding]::UTF8.GetString($bytes) | ConvertFrom-Json -AsHashtable
            if (@($document.Keys) -join ',' -cne 'Rules') { "top-level keys: $(@($document.Keys) -join ',')" }
            $rules = @($document.Rules)
            if ($rules.Count -lt 1 -or $rules.Count -gt 100) { "$($rules.Count) rules" }
            foreach ($rule in $rules) {
                $keys = @($rule.Keys | Sort-Object) -join ','
                if ($keys -cne 'DataType,MoreInfoUrl,Operand,Operator,RemediationStrings,SettingName') { "rule keys: $keys" }
                if ($rule.Operator -cnotin $Operators) { "operator $($rule.Operator)" }
                if ($rule.DataType -cnotin $DataTypes) { "data type $($rule.DataType)" }
                $operand = $rule.Operand
                $fits = switch ($rule.DataType) {
                    'Boolean' { $operand -is [bool] }
                    'Int64' { $operand -is [long] -or $operand -is [int] }
                    'Double' { $operand -is [double] -or $operand -is [long] }
                    'Version' { $operand -is [string] -and $null -ne ($operand -as [version]) }
                    'DateTime' { $operand -is [string] -or $operand -is [datetime] }
                    default { $operand -is [string] }
                }
                if (-not $fits) { "$($rule.SettingName): operand $operand is not a $($rule.DataType)" }
                if (-not ([uri]::IsWellFormedUriString([string]$rule.MoreInfoUrl, 'Absolute')) -or $rule.MoreInfoUrl -notlike 'https://*') {
                    "$($rule.SettingName): MoreInfoUrl $($rule.MoreInfoUrl)"
                }
                $strings = @($rule.RemediationStrings)
                if (@($strings | Where-Object { $_.Language -ceq 'en_US' }).Count -ne 1) { "$($rule.SettingName): no one en_US string" }
                foreach ($string in $strings) {
                    if ($string.Language -cnotin $Languages) { "$($rule.SettingName): language $($string.Language)" }
                    if (@($string.Keys | Sort-Object) -join ',' -cne 'Description,Language,Title' -or -not $string.Title -or -not $string.Description) {
                        "$($rule.SettingName): a remediation string without a title or description"
                    }
                }
            }
        }
        # How Intune judges the discovery's output by the rules: each setting
        # present, of the rule's type, and the comparison holding.
        function Test-Compliance {
            param([hashtable] $Settings, $Rules)
            foreach ($rule in $Rules) {
                if (-not $Settings.ContainsKey($rule.SettingName)) { return "$($rule.SettingName) missing" }
                $value = $Settings[$rule.SettingName]
                $typed = switch ($rule.DataType) { 'Boolean' { $value -is [bool] } 'Int64' { $value -is [long] -or $value -is [int] } default { $value -is [string] } }
                if (-not $typed) { return "$($rule.SettingName) is not a $($rule.DataType)" }
                $holds = switch ($rule.Operator) {
                    'IsEquals' { $value -ceq $rule.Operand } 'NotEquals' { $value -cne $rule.Operand }
                    'GreaterThan' { $value -gt $rule.Operand } 'GreaterEquals' { $value -ge $rule.Operand }
                    'LessThan' { $value -lt $rule.Operand } 'LessEquals' { $value -le $rule.Operand }
                }
                if (-not $holds) { return "$($rule.SettingName) = $value" }
            }
            return 'compliant'
        }
        $RulesFile = Join-Path $Scripts 'trevik-compliance.json'
        $Rules = @(([System.IO.File]::ReadAllText($RulesFile) | ConvertFrom-Json -AsHashtable).Rules)
    }

    It 'ships rules that keep every rule Intune documents, and the rules see their own faults' {
        @(Get-ComplianceRuleFinding $RulesFile) | Should -BeNullOrEmpty
        $broken = Join-Path $TestDrive 'broken.json'
        $text = [System.IO.File]::ReadAllText($RulesFile)
        foreach ($fault in @(
                @('"IsEquals"', '"Equals"'), @('"Int64"', '"Integer"'), @('"Operand": true', '"Operand": "true"'),
                @('"en_US"', '"en-US"'), @('"MoreInfoUrl": "https://', '"MoreInfoUrl": "ftp://'), @('"Title"', '"Heading"'))) {
            [System.IO.File]::WriteAllText($broken, $text.Replace($fault[0], $fault[1]))
            @(Get-ComplianceRuleFinding $broken).Count | Should -BeGreaterThan 0 -Because "$($fault[0]) made $($fault[1])"
        }
    }

    It 'discovers <Case> as one line of JSON, exit 0, judged <Verdict>; Configuration Manager reads <State>' -ForEach @(
        @{ Case = 'a reader answering'; Setup = @('up', 'Lane', '36864'); Wait = 'Lane 00 01'; State = 'readers'; Readers = 2; Passed = $true; Verdict = 'compliant' }
        @{ Case = 'no reader'; Setup = @('up'); Wait = 'NO_READERS:'; State = 'no_reader'; Readers = 0; Passed = $true; Verdict = 'TrevikState = no_reader' }
        @{ Case = 'no service'; Setup = @('down'); State = 'service_unavailable'; Readers = 0; Passed = $true; Verdict = 'TrevikState = service_unavailable' }
        @{ Case = 'a failing self-test'; Setup = @('down'); Faulty = $true; State = 'self_test_failed'; Readers = 0; Passed = $false; Verdict = 'TrevikState = self_test_failed' }
        @{ Case = 'nothing installed'; Setup = @('down'); Missing = $true; State = 'trevik_missing'; Readers = 0; Passed = $false; Verdict = 'TrevikState = trevik_missing' }
    ) {
        Set-LaneService @Setup
        if ($Wait) { Set-LaneService wait $Wait }
        $environment = @{}
        if ($Faulty) { $environment.LD_LIBRARY_PATH = Join-Path $Build 'tests/process/faulty/probe_guard' }
        if ($Missing) { Uninstall-Trevik x64 }
        try {
            foreach ($constrained in $false, $true) {
                $run = Invoke-LaneScript Get-TrevikCompliance.ps1 -Environment $environment -Constrained:$constrained
                Assert-LaneRun $run -Pattern '^\{[\x20-\x7E]*\}\n$' -ExitCode 0 -Because "constrained: $constrained"
                $settings = $run.Stdout | ConvertFrom-Json -AsHashtable
                @($settings.Keys) | Should -BeExactly @('TrevikState', 'TrevikReaders', 'TrevikSelfTestPassed')
                $settings.TrevikState | Should -BeExactly $State
                $settings.TrevikReaders | Should -Be $Readers
                $settings.TrevikSelfTestPassed | Should -Be $Passed
                Test-Compliance $settings $Rules | Should -BeExactly $Verdict
                $run = Invoke-LaneScript Get-TrevikLaneState.ps1 -Environment $environment -Constrained:$constrained
                Assert-LaneRun $run -Stdout "$State`n" -ExitCode 0 -Because "constrained: $constrained"
            }
        } finally { if ($Missing) { Install-Trevik x64 } }
    }

    It 'still answers, exit 0, when trevik-reading.exe gives no reading' {
        $broken = Join-Path $TestDrive 'pf-broken'
        New-Item -ItemType Directory -Force (Join-Path $broken 'trevik') | Out-Null
        Set-Content -LiteralPath (Join-Path $broken 'trevik/trevik-reading.exe') -Value "#!/bin/sh`nexit 3"
        & chmod +x (Join-Path $broken 'trevik/trevik-reading.exe')
        $environment = @{ ProgramFiles = $broken; ProgramW6432 = $broken; 'ProgramFiles(x86)' = $broken }
        $run = Invoke-LaneScript Get-TrevikCompliance.ps1 -Environment $environment
        Assert-LaneRun $run -Stdout "{`"TrevikState`":`"trevik_broken`",`"TrevikReaders`":0,`"TrevikSelfTestPassed`":false}`n" -ExitCode 0
        Assert-LaneRun (Invoke-LaneScript Get-TrevikLaneState.ps1 -Environment $environment) -Stdout "trevik_broken`n" -ExitCode 0
    }
}

Describe 'Repair-TrevikLane.ps1 (Intune Remediations remediation)' {
    BeforeAll {
        . (Join-Path $Scripts 'Repair-TrevikLane.ps1')
        $env:ProgramW6432 = $ProgramFiles.x64
    }

    It 'starts a stopped Smart Card service and reads the lane again' {
        Set-LaneService down
        Mock Get-SmartCardServiceStartType { 'Manual' }
        Mock Start-SmartCardService { Set-LaneService up Lane 36864; Set-LaneService wait 'Lane 00 01' }
        $result = Invoke-Remediation
        $result.Line | Should -BeExactly 'started the Smart Card service; readers: Lane 00 00; Lane 00 01'
        $result.ExitCode | Should -Be 0
        Should -Invoke Start-SmartCardService -Times 1 -Exactly
    }

    It 'leaves a <StartType> service alone: <Expected>' -ForEach @(
        @{ StartType = 'Disabled'; Expected = 'service_unavailable: the Smart Card service is disabled; left as it is' }
        @{ StartType = $null; Expected = 'service_unavailable: there is no Smart Card service' }
    ) {
        Set-LaneService down
        Mock Get-SmartCardServiceStartType { $StartType }
        Mock Start-SmartCardService { throw 'must not be started' }
        $result = Invoke-Remediation
        $result.Line | Should -BeExactly $Expected
        $result.ExitCode | Should -Be 1
        Should -Invoke Start-SmartCardService -Times 0 -Exactly
    }

    It 'repairs nothing else: <Expected>' -ForEach @(
        @{ Setup = @('up'); Wait = 'NO_READERS:'; Expected = 'no_reader: the Smart Card service lists no reader (nothing to repair from here)'; Code = 1 }
        @{ Setup = @('up', 'Lane', '36864'); Wait = 'Lane 00 01'; Expected = 'readers: Lane 00 00; Lane 00 01'; Code = 0 }
    ) {
        Set-LaneService @Setup
        Set-LaneService wait $Wait
        Mock Start-SmartCardService { throw 'must not be started' }
        $result = Invoke-Remediation
        $result.Line | Should -BeExactly $Expected
        $result.ExitCode | Should -Be $Code
        Should -Invoke Start-SmartCardService -Times 0 -Exactly
    }

    It 'reports a failure on standard output, never standard error, where it cannot control the service' {
        # Linux has no Get-Service: the script's own error path, as a process.
        Set-LaneService down
        $run = Invoke-LaneScript Repair-TrevikLane.ps1
        Assert-LaneRun $run -Pattern '^trevik_broken: [\x20-\x7E]*\n$' -ExitCode 1
    }
}

Describe 'Detect-TrevikInstall.ps1 (Intune Win32 app and Configuration Manager detection)' {
    BeforeAll {
        . (Join-Path $Scripts 'Detect-TrevikInstall.ps1')
        $upgradeKey = 'HKLM:\SOFTWARE\Classes\Installer\UpgradeCodes\' + (ConvertTo-PackedGuid $UpgradeCode)
    }

    It 'packs a GUID as Windows Installer does, and back' {
        ConvertTo-PackedGuid '{12345678-9ABC-DEF0-1234-56789ABCDEF0}' | Should -BeExactly '87654321CBA90FED21436587A9CBED0F'
        ConvertFrom-PackedGuid '87654321CBA90FED21436587A9CBED0F' | Should -BeExactly '{12345678-9ABC-DEF0-1234-56789ABCDEF0}'
        ConvertTo-PackedGuid '{E134DFAE-D408-4372-8EAE-23E17D7B2A7E}' | Should -BeExactly 'EAFD431E804D2734E8EA321ED7B7A2E7'
    }

    It 'says <Expected> for products <Installed>' -ForEach @(
        @{ Installed = @(); Expected = $null }
        @{ Installed = @('1.0.0'); Expected = 'trevik 1.0.0 x64 {11111111-2222-3333-4444-555555555555}' }
        @{ Installed = @('0.9.7'); Expected = $null }
        @{ Installed = @('1.2.3'); Expected = 'trevik 1.2.3 x64 {11111111-2222-3333-4444-555555555555}' }
        @{ Installed = @('0.9.0', '1.0.1'); Expected = 'trevik 1.0.1 x64 {11111111-2222-3333-4444-555555555556}' }
    ) {
        $codes = @('{11111111-2222-3333-4444-555555555555}', '{11111111-2222-3333-4444-555555555556}')
        $registry = @{}
        $packedCodes = @()
        for ($i = 0; $i -lt $Installed.Count; $i++) {
            $packed = ConvertTo-PackedGuid $codes[$i]
            $packedCodes += $packed
            $v = [version]$Installed[$i]
            $registry["HKLM:\SOFTWARE\Classes\Installer\Products\$packed"] = ($v.Major -shl 24) + ($v.Minor -shl 16) + $v.Build
        }
        Mock Get-RegistryValueName { if ($Path -eq $upgradeKey) { $packedCodes } }
        Mock Get-RegistryValue { if ($Name -eq 'Version') { $registry[$Path] } }
        $result = Invoke-Detection
        $result.Line | Should -BeExactly $Expected
        $result.ExitCode | Should -Be 0
    }

    It 'is "not installed" where there is no registry: exit 0, nothing on either stream' {
        $run = Invoke-LaneScript Detect-TrevikInstall.ps1 -Constrained
        Assert-LaneRun $run -Stdout '' -ExitCode 0
    }

    It 'looks for the upgrade code of its own architecture' {
        $x86 = Get-Content -Raw (Join-Path $Build 'powershell/x86/scripts/Detect-TrevikInstall.ps1')
        $UpgradeCode | Should -BeExactly '{E134DFAE-D408-4372-8EAE-23E17D7B2A7E}'
        $x86 | Should -Match ([regex]::Escape("`$UpgradeCode = '{2CAD73CE-5811-4F28-AFA1-B8546F2A68CD}'"))
    }
}

Describe 'Register-TrevikReading.ps1 (Task Scheduler for windows_exporter)' {
    BeforeAll {
        . (Join-Path $Scripts 'Register-TrevikReading.ps1')
        # Windows' folders and windows_exporter's service, as a lane would have them.
        $Exporter = '"C:\Program Files\windows_exporter\windows_exporter.exe" --log.format logger:eventlog --collectors.enabled [defaults],textfile'
        Mock Test-OutputFolder { $true }
        Mock Get-ExporterCommandLine { $Exporter }
        Mock Set-ReadingRecord { }
        Mock Remove-ReadingRecord { }
        # The C runtime's reading of a command line (CommandLineToArgvW's rules).
        function Split-CommandLine([string] $Line) {
            $arguments = @()
            $i = 0
            while ($i -lt $Line.Length) {
                while ($i -lt $Line.Length -and $Line[$i] -in ' ', "`t") { $i++ }
                if ($i -ge $Line.Length) { break }
                $current = ''
                $quoted = $false
                while ($i -lt $Line.Length -and ($quoted -or $Line[$i] -notin ' ', "`t")) {
                    if ($Line[$i] -eq '\') {
                        $n = 0
                        while ($i -lt $Line.Length -and $Line[$i] -eq '\') { $n++; $i++ }
                        if ($i -lt $Line.Length -and $Line[$i] -eq '"') {
                            $current += '\' * [math]::Floor($n / 2)
                            if ($n % 2 -eq 1) { $current += '"'; $i++ }
                        } else { $current += '\' * $n }
                    } elseif ($Line[$i] -eq '"') {
                        if ($quoted -and $i + 1 -lt $Line.Length -and $Line[$i + 1] -eq '"') { $current += '"'; $i += 2 }
                        else { $quoted = -not $quoted; $i++ }
                    } else { $current += $Line[$i]; $i++ }
                }
                $arguments += $current
            }
            $arguments
        }
    }

    It 'reads command lines as the C runtime does: <Line>' -ForEach @(
        @{ Line = '"a b c" d e'; Expected = @('a b c', 'd', 'e') }
        @{ Line = '"ab\"c" "\\" d'; Expected = @('ab"c', '\', 'd') }
        @{ Line = 'a\\\b d"e f"g h'; Expected = @('a\\\b', 'de fg', 'h') }
        @{ Line = 'a\\\"b c d'; Expected = @('a\"b', 'c', 'd') }
        @{ Line = 'a\\\\"b c" d e'; Expected = @('a\\b c', 'd', 'e') }
    ) {
        $got = @(Split-CommandLine $Line)
        $got | Should -BeExactly $Expected
    }

    It 'has trevik-reading.exe define the task with every argument intact' {
        $names = @('O''Brien''s "lane" 00 00', 'back\slash\ 00 01', 'trailing\', '', 'a" --output "C:\x.prom', "Lecteur `u{00E9}t`u{00E9}")
        Mock New-ReadingTaskDefinition { 'C:\Program Files\trevik\trevik-reading.exe' }
        Mock Register-ReadingTask { }
        $reading = Join-Path $ProgramFiles.x64 'trevik/trevik-reading.exe'
        $line = Invoke-Registration -ReadingPath $reading -ExpectReaders 3 -ExpectReader $names -TimeoutSeconds 7 `
            -Output 'C:\textfile inputs\trevik.prom'
        $line | Should -BeLike "registered 'trevik reading': `"C:\Program Files\trevik\trevik-reading.exe`" textfile *"
        Should -Invoke New-ReadingTaskDefinition -Times 1 -Exactly -ParameterFilter {
            $script:seen = @{ Execute = $Execute; Argument = $Argument; Path = $Path }
            $true
        }
        Should -Invoke Register-ReadingTask -Times 1 -Exactly -ParameterFilter {
            $Name -eq 'trevik reading' -and $Definition -eq $script:seen.Path
        }
        $script:seen.Execute | Should -BeExactly $reading
        $expected = @('--timeout', '7', '--expect-readers', '3', '--output', 'C:\textfile inputs\trevik.prom')
        foreach ($name in $names) { $expected += @('--expect-reader', $name) }
        $got = @(Split-CommandLine $script:seen.Argument)
        $got | Should -BeExactly $expected
        Test-Path -LiteralPath $script:seen.Path | Should -BeFalse  # the definition is not left behind
    }

    It 'registers the definition trevik-reading writes, whose command, run, writes the file windows_exporter reads' {
        Set-LaneService up Lane 36864
        Set-LaneService wait 'Lane 00 01'
        $prom = Join-Path $TestDrive 'textfile inputs/trevik.prom'
        New-Item -ItemType Directory -Force (Split-Path $prom) | Out-Null
        Mock Register-ReadingTask { $script:definition = [xml](Get-Content -Raw -Encoding Unicode -LiteralPath $Definition) }
        Invoke-Registration -ReadingPath (Join-Path $ProgramFiles.x64 'trevik/trevik-reading.exe') -Output $prom `
            -ExpectReaders 2 -ExpectReader 'Lane 00 01', 'say "hi" \ 00 00' | Out-Null
        Should -Invoke Set-ReadingRecord -Times 1 -Exactly -ParameterFilter { $Program -eq $script:definition.Task.Actions.Exec.Command }
        # What Task Scheduler would start.
        $exec = $script:definition.Task.Actions.Exec
        & $exec.Command @(Split-CommandLine $exec.Arguments)
        $LASTEXITCODE | Should -Be 0
        $bytes = [System.IO.File]::ReadAllBytes($prom)
        $bytes[0..2] | Should -Not -Be @(0xEF, 0xBB, 0xBF)
        $bytes | Should -Not -Contain 13
        $text = [System.Text.Encoding]::UTF8.GetString($bytes)
        $text | Should -Match '(?m)^trevik_readers 2$'
        $text | Should -Match '(?m)^trevik_readers_expected 2$'
        $text | Should -Match ([regex]::Escape('trevik_reader_expected{reader="say \"hi\" \\ 00 00"} 1'))
        $text | Should -Match ([regex]::Escape('trevik_reader_present{reader="Lane 00 01"} 1'))
    }

    It 'registers nothing when trevik-reading writes no definition' {
        Mock Register-ReadingTask { }
        { Invoke-Registration -ReadingPath (Join-Path $ProgramFiles.x64 'trevik/trevik-reading.exe') -TimeoutSeconds 7 `
            -Output (Join-Path $TestDrive 'gone/trevik.prom') -ExpectReader "a`u{0001}" } | Should -Throw '*task exited 2*'
        Should -Invoke Register-ReadingTask -Times 0 -Exactly
        Should -Invoke Set-ReadingRecord -Times 0 -Exactly
    }

    It 'finds trevik-reading.exe beside it as the <Layout> lays it out' -ForEach @(
        @{ Layout = 'MSI'; Exe = 'trevik/trevik-reading.exe'; Scripts = 'trevik/scripts' }
        @{ Layout = 'zip'; Exe = 'zip/bin/trevik-reading.exe'; Scripts = 'zip/scripts' }
    ) {
        $top = Join-Path $TestDrive 'layout'
        New-Item -ItemType Directory -Force (Join-Path $top $Scripts), (Split-Path (Join-Path $top $Exe)) | Out-Null
        New-Item -ItemType SymbolicLink -Force -Path (Join-Path $top $Exe) -Target $Reading | Out-Null
        Mock New-ReadingTaskDefinition { $Execute }
        Mock Register-ReadingTask { }
        try {
            Invoke-Registration -ScriptFolder (Join-Path $top $Scripts) | Out-Null
            Should -Invoke New-ReadingTaskDefinition -Times 1 -Exactly -ParameterFilter { $Execute -eq (Join-Path $top $Exe) }
        } finally { Remove-Item -Recurse -Force $top }
    }

    It 'refuses <Case>, registering nothing' -ForEach @(
        @{ Case = 'an output file that is not .prom'; Arguments = @{ Output = 'C:\x\trevik.txt' } }
        @{ Case = 'a trevik-reading.exe that is not there'; Arguments = @{ ReadingPath = '/nonexistent/trevik-reading.exe' } }
    ) {
        Mock Register-ReadingTask { }
        $reading = Join-Path $ProgramFiles.x64 'trevik/trevik-reading.exe'
        if (-not $Arguments.ContainsKey('ReadingPath')) { $Arguments.ReadingPath = $reading }
        { Invoke-Registration @Arguments } | Should -Throw
        Should -Invoke Register-ReadingTask -Times 0 -Exactly
    }

    It 'refuses an output folder that does not exist, registering nothing' {
        Mock Test-OutputFolder { Test-Path -LiteralPath $Folder -PathType Container }
        Mock Register-ReadingTask { }
        $reading = Join-Path $ProgramFiles.x64 'trevik/trevik-reading.exe'
        { Invoke-Registration -ReadingPath $reading -Output (Join-Path $TestDrive 'no such folder/trevik.prom') } |
            Should -Throw '*no such folder does not exist*'
        Should -Invoke Register-ReadingTask -Times 0 -Exactly
    }

    It 'says what keeps windows_exporter from reading the file: <Case>' -ForEach @(
        @{ Case = 'not installed'; Line = $null; Folder = 'C:\Program Files\windows_exporter\textfile_inputs'
            Expected = @('windows_exporter is not installed as a service here: nothing will read the file') }
        @{ Case = 'its default collectors'; Line = '"C:\Program Files\windows_exporter\windows_exporter.exe" --log.format logger:eventlog'
            Folder = 'C:\Program Files\windows_exporter\textfile_inputs'
            Expected = @('windows_exporter runs its default collectors, which since version 0.27 leave textfile out: reinstall it with ENABLED_COLLECTORS=[defaults],textfile') }
        @{ Case = 'collectors without textfile'; Line = 'C:\we\windows_exporter.exe --collectors.enabled "cpu,cs,logical_disk"'
            Folder = 'C:\Program Files\windows_exporter\textfile_inputs'
            Expected = @("windows_exporter's collectors are cpu,cs,logical_disk, without textfile: reinstall it with ENABLED_COLLECTORS=cpu,cs,logical_disk,textfile") }
        @{ Case = 'another folder'; Line = 'windows_exporter.exe --collectors.enabled=[defaults],textfile --collector.textfile.directories "D:\prom"'
            Folder = 'C:\Program Files\windows_exporter\textfile_inputs'
            Expected = @("windows_exporter's textfile collector reads D:\prom, not C:\Program Files\windows_exporter\textfile_inputs") }
        @{ Case = 'a configuration file'; Line = 'windows_exporter.exe --config.file C:\we\config.yaml --collectors.enabled [defaults],textfile'
            Folder = 'C:\Program Files\windows_exporter\textfile_inputs'
            Expected = @('windows_exporter takes its settings from C:\we\config.yaml as well: check collectors.enabled and collector.textfile.directories there') }
        @{ Case = 'the old flag, the same folder'; Line = 'windows_exporter.exe --collectors.enabled textfile,cpu --collector.textfile.directory=D:\prom\'
            Folder = 'D:\prom'; Expected = @() }
        @{ Case = 'everything as it should be'; Line = '"C:\Program Files\windows_exporter\windows_exporter.exe" --collectors.enabled [defaults],textfile'; Folder = 'C:\Program Files\windows_exporter\textfile_inputs'; Expected = @() }
    ) {
        @(Get-ExporterFinding -Folder $Folder -CommandLine $Line) | Should -BeExactly $Expected
    }

    It 'registers, then warns where windows_exporter would not read the file' {
        Mock New-ReadingTaskDefinition { $Execute }
        Mock Register-ReadingTask { }
        Mock Get-ExporterCommandLine { 'windows_exporter.exe --collectors.enabled cpu' }
        $reading = Join-Path $ProgramFiles.x64 'trevik/trevik-reading.exe'
        $out = @(Invoke-Registration -ReadingPath $reading -Output 'D:\prom\trevik.prom' 3>&1)
        $out[0] | Should -BeLike "registered 'trevik reading': *"
        @($out | Where-Object { $_ -is [System.Management.Automation.WarningRecord] } | ForEach-Object { $_.Message }) | Should -BeExactly @(
            "windows_exporter's collectors are cpu, without textfile: reinstall it with ENABLED_COLLECTORS=cpu,textfile",
            "windows_exporter's textfile collector reads C:\Program Files\windows_exporter\textfile_inputs, not D:\prom")
        Should -Invoke Register-ReadingTask -Times 1 -Exactly
    }

    It 'unregisters by the task''s name, and removes its record' {
        Mock Unregister-ReadingTask { }
        Invoke-Registration -Unregister -TaskName 'lane reading' | Should -BeExactly "unregistered 'lane reading'"
        Should -Invoke Unregister-ReadingTask -Times 1 -Exactly -ParameterFilter { $Name -eq 'lane reading' }
        Should -Invoke Remove-ReadingRecord -Times 1 -Exactly
    }

    It 'records the task, its file, its lock and its program for the uninstall to remove' {
        Mock New-ReadingTaskDefinition { 'C:\Program Files\trevik\trevik-reading.exe' }
        Mock Register-ReadingTask { }
        $reading = Join-Path $ProgramFiles.x64 'trevik/trevik-reading.exe'
        Invoke-Registration -ReadingPath $reading -TaskName 'lane reading' -Output 'D:\prom\lane.prom' | Out-Null
        Should -Invoke Set-ReadingRecord -Times 1 -Exactly -ParameterFilter {
            $Task -eq 'lane reading' -and $Output -eq 'D:\prom\lane.prom' -and $Lock -eq 'D:\prom\.lane.prom.lock' -and
            $Program -eq 'C:\Program Files\trevik\trevik-reading.exe'
        }
        Invoke-Registration -ReadingPath $reading | Out-Null
        Should -Invoke Set-ReadingRecord -Times 1 -Exactly -ParameterFilter {
            $Output -eq 'C:\Program Files\windows_exporter\textfile_inputs\trevik.prom' -and
            $Lock -eq 'C:\Program Files\windows_exporter\textfile_inputs\.trevik.prom.lock'
        }
    }
}

Describe 'the Trevik module' {
    BeforeAll {
        # The zip's layout: Modules\Trevik beside bin, so that the module finds
        # trevik-reading.exe without being told.
        $zip = Join-Path $TestDrive 'zip'
        New-Item -ItemType Directory -Force (Join-Path $zip 'bin'), (Join-Path $zip 'Modules') | Out-Null
        Copy-Item -Recurse (Join-Path $Build 'powershell/x64/Modules/Trevik') (Join-Path $zip 'Modules')
        New-Item -ItemType SymbolicLink -Path (Join-Path $zip 'bin/trevik-reading.exe') -Target $Reading | Out-Null
        $env:ProgramW6432 = Join-Path $TestDrive 'nowhere'
        Import-Module (Join-Path $zip 'Modules/Trevik/Trevik.psd1') -Force
        $names = @("O'Brien's lane", 'back\slash', "Lecteur `u{00E9}t`u{00E9} `u{20AC}")
        Set-LaneService up $names[0] 35900 $names[1] 35902 $names[2] 35904
        Set-LaneService card 35904 3B800181
        Set-LaneService wait 'PROTOCOL=2' --probe "$($names[2]) 00 00"
    }
    AfterAll { Remove-Module Trevik }

    It 'reads the lane: state, readers by their exact names, both commands' {
        $reading = Get-TrevikReading
        $reading.PSObject.TypeNames[0] | Should -BeExactly 'Trevik.Reading'
        $reading.State | Should -BeExactly 'readers'
        $expected = @(foreach ($name in $names) { "$name 00 00"; "$name 00 01" }) | Sort-Object
        ($reading.Readers | Sort-Object) | Should -BeExactly $expected
        $reading.Discover.State | Should -BeExactly 'ok'
        $reading.Discover.Outcome | Should -BeExactly 'readers'
        $reading.SelfTest.Passed | Should -BeTrue
        # trevik's own lines name the same readers.
        $lines = @((Invoke-Trevik --discover) -split "`n" | Where-Object { $_ -like 'Reader: *' } |
                ForEach-Object { $_.Substring(8, $_.Length - 8 - ' | Payment adapter not configured'.Length) })
        ($lines | Sort-Object) | Should -BeExactly $expected
    }

    It 'lists readers as objects, and nothing for a service without one' {
        $readers = @(Get-TrevikReader)
        $readers.Count | Should -Be 6
        $readers[0].PSObject.TypeNames[0] | Should -BeExactly 'Trevik.Reader'
        ($readers.Name | Sort-Object) | Should -BeExactly (@(foreach ($name in $names) { "$name 00 00"; "$name 00 01" }) | Sort-Object)
    }

    It 'probes a named reader with trevik''s own line, and only a listed one' {
        $probes = @('O''Brien''s lane 00 00', "$($names[2]) 00 00", 'No Such Reader') | Invoke-TrevikProbe
        $probes.Count | Should -Be 3
        $probes[0].Line | Should -BeExactly (Invoke-Trevik --probe "O'Brien's lane 00 00")
        $probes[0].PcscResult | Should -BeExactly '0x8010000C'
        $probes[1].Line | Should -BeExactly (Invoke-Trevik --probe "$($names[2]) 00 00")
        $probes[1].PcscResult | Should -BeExactly '0x00000000'
        $probes[1].Protocol | Should -BeExactly '2'
        $probes[1].PaymentAuthorized | Should -BeExactly '0'
        $probes[2].State | Should -BeExactly 'not_probed'
        $probes[2].PcscResult | Should -BeNullOrEmpty
    }

    It 'runs its commands under Constrained Language Mode' {
        $run = Start-PowerShell -Environment @{ TREVIK_MODULE = (Join-Path $zip 'Modules/Trevik/Trevik.psd1') } -Arguments @('-Command',
            '$ExecutionContext.SessionState.LanguageMode = ''ConstrainedLanguage''; Import-Module $env:TREVIK_MODULE; ' +
            '(Get-TrevikReading).State; @(Get-TrevikReader).Count; Test-TrevikSelfTest; ' +
            '(Invoke-TrevikProbe -Name ''No Such Reader'').State; $ExecutionContext.SessionState.LanguageMode')
        Assert-LaneRun $run -Stdout "readers`n6`nTrue`nnot_probed`nConstrainedLanguage`n" -ExitCode 0
    }

    It 'answers <Case> as <State>' -ForEach @(
        @{ Case = 'a service without readers'; Setup = @('up'); Wait = 'NO_READERS:'; State = 'no_reader'; Readers = 0 }
        @{ Case = 'no service'; Setup = @('down'); State = 'service_unavailable'; ErrorId = 'service_unavailable' }
    ) {
        Set-LaneService @Setup
        if ($Wait) { Set-LaneService wait $Wait }
        (Get-TrevikReading).State | Should -BeExactly $State
        $readers = @(Get-TrevikReader -ErrorAction SilentlyContinue -ErrorVariable failed)
        $readers.Count | Should -Be 0
        if ($ErrorId) { $failed[0].FullyQualifiedErrorId | Should -BeLike "$ErrorId,*" } else { $failed.Count | Should -Be 0 }
    }

    It 'bounds a frozen service by its time-out' {
        Set-LaneService up Frozen 35910
        Set-LaneService wait 'Frozen 00 01'
        Set-LaneService freeze
        try {
            $reading = Get-TrevikReading -TimeoutSeconds 2
            $reading.State | Should -BeExactly 'timed_out'
            $reading.Discover.State | Should -BeExactly 'timed_out'
            Get-TrevikReader -TimeoutSeconds 2 -ErrorAction SilentlyContinue -ErrorVariable failed
            $failed[0].FullyQualifiedErrorId | Should -BeLike 'timed_out,*'
        } finally { Set-LaneService thaw }
    }

    It 'tells a failing self-test: $false, with its group in the verbose stream' {
        $env:LD_LIBRARY_PATH = Join-Path $Build 'tests/process/faulty/probe_guard'
        try {
            Test-TrevikSelfTest -Verbose 4>&1 | ForEach-Object { "$_" } | Should -BeExactly @('self-test group 6 failed', 'False')
            (Get-TrevikReading).SelfTest.FailedGroup | Should -Be 6
        } finally { Remove-Item Env:LD_LIBRARY_PATH }
        Test-TrevikSelfTest | Should -BeTrue
    }

    It 'says where trevik-reading.exe is missing, and takes -ReadingPath' {
        { Get-TrevikReading -ReadingPath (Join-Path $TestDrive 'none.exe') -ErrorAction Stop } | Should -Throw '*trevik-reading.exe is not at*'
        (Get-TrevikReading -ReadingPath $Reading).State | Should -Not -BeNullOrEmpty
    }

    It 'fails like a cmdlet when <Case>: nothing out, $? false, ErrorId <ErrorId>, category <Category>' -ForEach @(
        @{ Case = 'trevik-reading.exe is missing'; Exe = 'none'; ErrorId = 'TrevikReadingNotFound'; Category = 'ObjectNotFound' }
        @{ Case = 'trevik-reading.exe fails'; Exe = 'fails'; ErrorId = 'TrevikReadingFailed'; Category = 'InvalidResult' }
        @{ Case = 'trevik-reading.exe writes no reading'; Exe = 'garbage'; ErrorId = 'TrevikReadingUnreadable'; Category = 'InvalidData' }
    ) {
        $stand = Join-Path $TestDrive "$Exe.exe"
        if ($Exe -eq 'fails') { Set-Content -LiteralPath $stand -Value "#!/bin/sh`nexit 3" }
        if ($Exe -eq 'garbage') { Set-Content -LiteralPath $stand -Value "#!/bin/sh`necho 'not json'" }
        if ($Exe -ne 'none') { & chmod +x $stand }
        foreach ($command in 'Get-TrevikReading', 'Get-TrevikReader', 'Test-TrevikSelfTest') {
            $failed = $null
            $out = & $command -ReadingPath $stand -ErrorAction SilentlyContinue -ErrorVariable failed
            $succeeded = $?
            @($out).Count | Should -Be 0 -Because "$command returns nothing half-built"
            $succeeded | Should -BeFalse -Because "$command sets `$? as a cmdlet does"
            $failed.Count | Should -Be 1
            $failed[0].FullyQualifiedErrorId | Should -BeExactly "$ErrorId,$command"
            $failed[0].CategoryInfo.Category | Should -BeExactly $Category
            { & $command -ReadingPath $stand -ErrorAction Stop } | Should -Throw
        }
        $out = Invoke-TrevikProbe -Name 'a reader' -ReadingPath $stand -ErrorAction SilentlyContinue -ErrorVariable failed
        @($out).Count | Should -Be 0
        $failed[0].FullyQualifiedErrorId | Should -BeExactly "$ErrorId,Invoke-TrevikProbe"
    }

    It 'fails the same under Constrained Language Mode, but for $?, which only a method call could set' {
        $run = Start-PowerShell -Environment @{ TREVIK_MODULE = (Join-Path $zip 'Modules/Trevik/Trevik.psd1'); NONE = (Join-Path $TestDrive 'none.exe') } -Arguments @('-Command',
            '$ExecutionContext.SessionState.LanguageMode = ''ConstrainedLanguage''; Import-Module $env:TREVIK_MODULE; ' +
            '$out = Get-TrevikReading -ReadingPath $env:NONE -ErrorAction SilentlyContinue -ErrorVariable failed; ' +
            '@($out).Count; $failed[0].FullyQualifiedErrorId; [string]$failed[0].CategoryInfo.Category')
        Assert-LaneRun $run -Stdout "0`nTrevikReadingNotFound,Get-TrevikReading`nObjectNotFound`n" -ExitCode 0
    }

    It 'shows a reading, its readers and probes as tables a technician reads' {
        $table = (Get-TrevikReading | Out-String -Width 200) -split "`n" | Where-Object { $_.Trim() }
        $table[0] | Should -Match '^State\s+Readers\s+TrevikVersion\s+Seconds\s*$'
        $table[2] | Should -Match '^readers\s+\{'
        ((Get-TrevikReader | Out-String) -split "`n" | Where-Object { $_.Trim() })[0].Trim() | Should -BeExactly 'Name'
        $probe = (Invoke-TrevikProbe -Name 'No Such Reader' | Out-String -Width 200) -split "`n" | Where-Object { $_.Trim() }
        $probe[0] | Should -Match '^Reader\s+State\s+PcscResult\s+Protocol\s*$'
        $discover = ((Get-TrevikReading).Discover | Out-String -Width 200) -split "`n" | Where-Object { $_.Trim() }
        $discover[0] | Should -Match '^State\s+ExitCode\s+Seconds\s+Detail\s*$'
    }
}

Describe 'Get-TrevikFleetReading' {
    BeforeAll {
        Import-Module (Join-Path $Build 'powershell/x64/Modules/Trevik/Trevik.psd1') -Force
        # What remoting hands back: each lane's objects with PSComputerName, and
        # errors, those raised on a lane with its name in their origin and those
        # of a connection with the computer as their target.
        function New-RemoteError([string] $Computer, [string] $Message, [string] $ErrorId) {
            $record = New-Object System.Management.Automation.ErrorRecord (New-Object System.InvalidOperationException $Message), $ErrorId, 'ObjectNotFound', $Message
            $origin = New-Object System.Management.Automation.Remoting.OriginInfo $Computer, ([guid]::NewGuid())
            New-Object System.Management.Automation.Runspaces.RemotingErrorRecord $record, $origin
        }
        function New-ConnectionError([string] $Computer) {
            $exception = New-Object System.Management.Automation.Remoting.PSRemotingTransportException "Connecting to remote server $Computer failed: WinRM cannot complete the operation."
            New-Object System.Management.Automation.ErrorRecord $exception, 'CannotConnect,PSSessionStateBroken', 'OpenError', $Computer
        }
    }
    AfterAll { Remove-Module Trevik }

    It 'names each lane by where its answer or its error came from' {
        Mock -ModuleName Trevik Invoke-Command {
            $lane = New-Object psobject -Property @{ PSComputerName = 'LANE-01'; State = 'readers'; Readers = @('ACS PICC 0', 'ACS SAM 1')
                Discover = (New-Object psobject -Property @{ Detail = '' }) }
            $lane
            New-Object psobject -Property @{ PSComputerName = 'LANE-02'; State = 'service_unavailable'; Readers = @()
                Discover = (New-Object psobject -Property @{ Detail = 'SCARD_E_NO_SERVICE' }) }
            New-Object psobject -Property @{ PSComputerName = 'LANE-05'; TrevikFleet = 'no_module' }
            $PSCmdlet.WriteError((New-RemoteError 'LANE-03' 'trevik-reading.exe is not installed beside this module' 'TrevikReadingNotFound,Get-TrevikReading'))
            $PSCmdlet.WriteError((New-ConnectionError 'LANE-04'))
        }
        $rows = @(Get-TrevikFleetReading -ComputerName 'LANE-01', 'LANE-02', 'LANE-03', 'LANE-04', 'LANE-05' | Sort-Object ComputerName)
        $rows.Count | Should -Be 5
        $rows[0].PSObject.TypeNames[0] | Should -BeExactly 'Trevik.FleetReading'
        ($rows | ForEach-Object { '{0} {1}' -f $_.ComputerName, $_.State }) | Should -BeExactly @(
            'LANE-01 readers', 'LANE-02 service_unavailable', 'LANE-03 module_failed', 'LANE-04 unreachable', 'LANE-05 no_module')
        $rows[0].Detail | Should -BeExactly 'ACS PICC 0; ACS SAM 1'
        $rows[1].Detail | Should -BeExactly 'SCARD_E_NO_SERVICE'
        $rows[2].ErrorId | Should -BeExactly 'TrevikReadingNotFound,Get-TrevikReading'
        $rows[2].Detail | Should -BeLike 'trevik-reading.exe is not installed*'
        $rows[3].Detail | Should -BeLike 'Connecting to remote server LANE-04 failed*'
        Should -Invoke -ModuleName Trevik Invoke-Command -Times 1 -Exactly -ParameterFilter {
            $ThrottleLimit -eq 32 -and @($ComputerName).Count -eq 5 -and $ArgumentList[0] -eq 10
        }
    }

    It 'takes computers from the pipeline and reads them in one call' {
        Mock -ModuleName Trevik Invoke-Command {
            foreach ($c in $ComputerName) { New-Object psobject -Property @{ PSComputerName = $c; State = 'no_reader'; Readers = @(); Discover = $null } }
        }
        $rows = @('A', 'B', 'C' | Get-TrevikFleetReading -ThrottleLimit 2 -TimeoutSeconds 5)
        $rows.ComputerName | Should -BeExactly @('A', 'B', 'C')
        Should -Invoke -ModuleName Trevik Invoke-Command -Times 1 -Exactly -ParameterFilter { $ThrottleLimit -eq 2 -and $ArgumentList[0] -eq 5 }
    }

    It 'runs on the lane the module it finds: the 64-bit one, or the x86 MSI''s' {
        $captured = $null
        Mock -ModuleName Trevik Invoke-Command { Set-Variable -Scope Global -Name TrevikFleetBlock -Value $ScriptBlock }
        Get-TrevikFleetReading -ComputerName 'X' | Out-Null
        $block = $global:TrevikFleetBlock.ToString()
        $block | Should -Match 'Get-Module -ListAvailable -Name Trevik'
        $block | Should -Match ([regex]::Escape('WindowsPowerShell\Modules\Trevik\Trevik.psd1'))
        Remove-Variable -Scope Global -Name TrevikFleetBlock
    }
}
