# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# What Windows PowerShell 5.1 and a locked-down lane need of a script, read
# off PowerShell's own parser (the syntax tree and the tokens) on
# PowerShell 7: Windows PowerShell itself cannot run here. Each finding is
# one object: Path, Line, Rule and the text it is about.
#   syntax    PowerShell 7 syntax that 5.1 cannot parse
#   ascii     a byte outside ASCII, or a byte-order mark
#   file      a file written as 5.1 would mangle it for another program
#   clm       what Constrained Language Mode refuses to an unsigned script
#   paths     a folder that a 32-bit host redirects
Set-StrictMode -Version Latest

# Types that Constrained Language Mode lets a script use (a subset of its
# list: the ones a lane script needs).
$script:AllowedTypes = @(
    'string', 'char', 'int', 'long', 'double', 'decimal', 'bool', 'byte', 'uint32', 'int32', 'int64',
    'version', 'datetime', 'timespan', 'guid', 'regex', 'hashtable', 'array', 'object', 'psobject',
    'ordered', 'switch', 'string[]', 'object[]', 'int[]', 'char[]', 'pscredential'
)

# A function that returns at once unless the language is full may use what
# Constrained Language Mode refuses: a locked-down lane never runs the rest.
$script:FullLanguageGuard = "if (`$ExecutionContext.SessionState.LanguageMode -ne 'FullLanguage') { return }"
function Test-FullLanguageOnly {
    param($Node)
    for ($at = $Node; $at; $at = $at.Parent) {
        if ($at -is [System.Management.Automation.Language.FunctionDefinitionAst]) {
            $first = @($at.Body.EndBlock.Statements)[0]
            return $null -ne $first -and $first.Extent.Text -ceq $script:FullLanguageGuard
        }
    }
    return $false
}

function New-Finding {
    param($Path, $Line, $Rule, $Text)
    [pscustomobject]@{ Path = $Path; Line = $Line; Rule = $Rule; Text = $Text }
}

function Get-SyntaxFinding {
    param($Path, $Ast, $Tokens, $Errors)
    foreach ($e in $Errors) { New-Finding $Path $e.Extent.StartLineNumber 'syntax' $e.Message }
    $found = $Ast.FindAll({
            param($node)
            $node -is [System.Management.Automation.Language.TernaryExpressionAst] -or
            $node -is [System.Management.Automation.Language.PipelineChainAst] -or
            ($node -is [System.Management.Automation.Language.BinaryExpressionAst] -and
                $node.Operator -eq 'QuestionQuestion') -or
            ($node -is [System.Management.Automation.Language.AssignmentStatementAst] -and
                $node.Operator -eq 'QuestionQuestionEquals') -or
            (($node -is [System.Management.Automation.Language.MemberExpressionAst] -or
                $node -is [System.Management.Automation.Language.IndexExpressionAst]) -and $node.NullConditional) -or
            ($node -is [System.Management.Automation.Language.ScriptBlockAst] -and $null -ne $node.CleanBlock) -or
            ($node -is [System.Management.Automation.Language.CommandParameterAst] -and
                $node.ParameterName -eq 'Parallel')
        }, $true)
    foreach ($node in $found) {
        $text = $node.Extent.Text
        if ($node -is [System.Management.Automation.Language.ScriptBlockAst]) { $text = 'clean block' }
        New-Finding $Path $node.Extent.StartLineNumber 'syntax' $text
    }
    # Escapes that 5.1's strings lack: `e and `u{...}.
    foreach ($token in $Tokens) {
        if ($token.Kind -eq 'StringExpandable' -and $token.Text -cmatch '`e|`u\{') {
            New-Finding $Path $token.Extent.StartLineNumber 'syntax' $token.Text
        }
    }
}

function Get-CommandFinding {
    param($Path, $Ast)
    $commands = $Ast.FindAll({ param($n) $n -is [System.Management.Automation.Language.CommandAst] }, $true)
    foreach ($command in $commands) {
        $name = $command.GetCommandName()
        $line = $command.Extent.StartLineNumber
        $parameters = @($command.CommandElements |
                Where-Object { $_ -is [System.Management.Automation.Language.CommandParameterAst] } |
                ForEach-Object { $_.ParameterName })
        $text = $command.Extent.Text
        if ($name -eq 'Out-File') { New-Finding $Path $line 'file' $text }
        if ($name -in 'Set-Content', 'Add-Content', 'Export-Csv' -and $text -match '-Encoding\s+[''"]?UTF8\b') {
            New-Finding $Path $line 'file' $text
        }
        if ($name -eq 'Add-Type') { New-Finding $Path $line 'clm' $text }
        if ($name -eq 'New-Object' -and $parameters -contains 'ComObject') { New-Finding $Path $line 'clm' $text }
        # New-Object's type: given by -TypeName or as its first word.
        $typeName = $null
        $elements = @($command.CommandElements)
        for ($i = 1; $i -lt $elements.Count; $i++) {
            $element = $elements[$i]
            if ($element -is [System.Management.Automation.Language.CommandParameterAst]) {
                if ($element.ParameterName -eq 'TypeName' -and $i + 1 -lt $elements.Count) { $typeName = [string]$elements[$i + 1].Extent.Text }
                if ($element.ParameterName -in 'TypeName', 'ArgumentList', 'Property', 'ComObject') { $i++ }
                continue
            }
            if (-not $typeName) { $typeName = [string]$element.Extent.Text }
            break
        }
        if ($name -eq 'New-Object' -and $typeName -and $parameters -notcontains 'ComObject' -and -not (Test-FullLanguageOnly $command) -and
            ($typeName.Trim('''"').ToLowerInvariant() -replace '^system\.', '') -notin $script:AllowedTypes) {
            New-Finding $Path $line 'clm' $text
        }
    }
    $redirections = $Ast.FindAll({ param($n) $n -is [System.Management.Automation.Language.FileRedirectionAst] }, $true)
    foreach ($redirection in $redirections) {
        $to = $redirection.Location
        $isNull = $to -is [System.Management.Automation.Language.VariableExpressionAst] -and $to.VariablePath.UserPath -eq 'null'
        if (-not $isNull) { New-Finding $Path $redirection.Extent.StartLineNumber 'file' $redirection.Extent.Text }
    }
}

function Get-LanguageModeFinding {
    param($Path, $Ast)
    $types = $Ast.FindAll({
            param($n)
            $n -is [System.Management.Automation.Language.TypeExpressionAst] -or
            $n -is [System.Management.Automation.Language.TypeConstraintAst]
        }, $true)
    foreach ($node in $types) {
        if (Test-FullLanguageOnly $node) { continue }
        $name = $node.TypeName.FullName.ToLowerInvariant() -replace '^system\.', ''
        if ($node -is [System.Management.Automation.Language.TypeConstraintAst] -and
            $node.Parent -is [System.Management.Automation.Language.AttributedExpressionAst] -and
            $node.Parent.Child -is [System.Management.Automation.Language.HashtableAst] -and $name -eq 'pscustomobject') {
            New-Finding $Path $node.Extent.StartLineNumber 'clm' '[pscustomobject]@{...}'
            continue
        }
        if ($name -notin $script:AllowedTypes) { New-Finding $Path $node.Extent.StartLineNumber 'clm' $node.Extent.Text }
    }
    $calls = $Ast.FindAll({ param($n) $n -is [System.Management.Automation.Language.InvokeMemberExpressionAst] }, $true)
    foreach ($call in $calls) {
        # Method calls reach only core types in that mode; $PSCmdlet's are refused.
        if ($call.Expression -is [System.Management.Automation.Language.VariableExpressionAst] -and
            $call.Expression.VariablePath.UserPath -eq 'PSCmdlet') {
            New-Finding $Path $call.Extent.StartLineNumber 'clm' $call.Extent.Text
        }
    }
}

function Get-PathFinding {
    param($Path, $Ast)
    $variables = @($Ast.FindAll({ param($n) $n -is [System.Management.Automation.Language.VariableExpressionAst] }, $true))
    $names = @($variables | ForEach-Object { $_.VariablePath.UserPath.ToLowerInvariant() })
    if ($names -contains 'env:programfiles' -and $names -notcontains 'env:programw6432') {
        foreach ($v in $variables | Where-Object { $_.VariablePath.UserPath -eq 'env:ProgramFiles' }) {
            New-Finding $Path $v.Extent.StartLineNumber 'paths' '$env:ProgramFiles without $env:ProgramW6432'
        }
    }
    $strings = $Ast.FindAll({
            param($n)
            $n -is [System.Management.Automation.Language.StringConstantExpressionAst] -or
            $n -is [System.Management.Automation.Language.ExpandableStringExpressionAst]
        }, $true)
    foreach ($s in $strings) {
        if ($s.Value -match '\\System32(\\|$)') { New-Finding $Path $s.Extent.StartLineNumber 'paths' $s.Extent.Text }
    }
}

function Get-WindowsPowerShell51Finding {
    <#
    .SYNOPSIS
    The rules' findings on one PowerShell file, or on a text (-Text) from a document.
    -Lane adds the rules of a script that a lane runs unsigned (files, language mode, paths).
    #>
    param(
        [Parameter(Mandatory = $true)][string] $Path,
        [string] $Text,
        [switch] $Lane
    )
    $tokens = $null
    $errors = $null
    if ($PSBoundParameters.ContainsKey('Text')) {
        $ast = [System.Management.Automation.Language.Parser]::ParseInput($Text, [ref]$tokens, [ref]$errors)
    } else {
        $bytes = [System.IO.File]::ReadAllBytes($Path)
        for ($i = 0; $i -lt $bytes.Length; $i++) {
            if ($bytes[$i] -ge 0x80) {
                $line = 1 + @($bytes[0..$i] | Where-Object { $_ -eq 10 }).Count
                New-Finding $Path $line 'ascii' ('byte 0x{0:X2} at offset {1}' -f $bytes[$i], $i)
                break
            }
        }
        $ast = [System.Management.Automation.Language.Parser]::ParseFile($Path, [ref]$tokens, [ref]$errors)
    }
    Get-SyntaxFinding $Path $ast $tokens $errors
    if ($Lane) {
        Get-CommandFinding $Path $ast
        Get-LanguageModeFinding $Path $ast
        Get-PathFinding $Path $ast
    }
}

# The PowerShell blocks of a Markdown document: Path (the document and the
# block's first line) and Text.
function Get-MarkdownPowerShellBlock {
    param([Parameter(Mandatory = $true)][string] $Path)
    $lines = @(Get-Content -LiteralPath $Path -Encoding UTF8)
    $inside = $false
    $start = 0
    $block = @()
    for ($i = 0; $i -lt $lines.Count; $i++) {
        if (-not $inside -and $lines[$i] -match '^\s*```(powershell|pwsh|ps1)\s*$') {
            $inside = $true; $start = $i + 2; $block = @()
        } elseif ($inside -and $lines[$i] -match '^\s*```\s*$') {
            $inside = $false
            [pscustomobject]@{ Path = "$(Split-Path -Leaf $Path):$start"; Text = ($block -join "`n") }
        } elseif ($inside) {
            $block += $lines[$i]
        }
    }
}

Export-ModuleMember -Function Get-WindowsPowerShell51Finding, Get-MarkdownPowerShellBlock
