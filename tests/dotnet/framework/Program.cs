// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Built, not run (no .NET Framework here): the binding compiles for net48
// and its calls bind to the package's DllImport declarations.
using System;
using Solvane;

static class Program
{
    static int Main()
    {
        Console.WriteLine("version " + Library.InterfaceVersion());
        return Library.InterfaceVersion() == Library.ExpectedInterfaceVersion ? 0 : 1;
    }
}
