// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Built, not run (no .NET Framework here, and Debian has no Wine Mono): the
// binding compiles for net48 and its calls bind to the package's DllImport
// declarations; the test tries the binding's choice of file on its output.
using System;
using Solvane;

static class Program
{
    static int Main()
    {
        Console.WriteLine("load " + Library.LoadStatus() + " from " + Library.LoadedFrom());
        Console.WriteLine("version " + Library.InterfaceVersion());
        return Library.InterfaceVersion() == Library.ExpectedInterfaceVersion ? 0 : 1;
    }
}
