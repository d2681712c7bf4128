// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Calling solvane from C# with DllImport: the exact declarations.
//
// Build and run with the .NET SDK (SolvaneExample.csproj beside it), or Mono:
//   dotnet run
//   mcs SolvaneExample.cs && mono SolvaneExample.exe
// (With the Solvane NuGet package these declarations come ready-made.)
// Prints what examples/python/solvane_example.py prints, line for line: the
// interface version, a transition, the amount checks, the readers and, for
// each, its probe.
//
// The library is found by its plain name: solvane.dll beside the program or
// on PATH on Windows; libsolvane.so on Linux (libsolvane-dev, or the folder
// of the build on LD_LIBRARY_PATH).
//
// What a naive declaration gets wrong, and these get right:
// - CallingConvention.Cdecl. DllImport's default is stdcall on 32-bit
//   Windows, which unbalances the stack on every call: the five functions
//   are cdecl on every platform.
// - Status codes are uint: 0x80100004 does not fit an int.
// - The amount is a long (64-bit): 2^32 + 1 must arrive whole, and be refused.
// - Reader names and lists are UTF-16 code units, passed as ushort[]: a
//   char[] or string would be converted to the ANSI code page by default.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;

static class Solvane
{
    const string Library = "solvane";
    public const uint ScardSSuccess = 0x00000000;
    public const uint ScardEInsufficientBuffer = 0x80100008;

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int CA_ABIVersion();

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int CA_Transition(int state, int eventCode);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int CA_ValidateAmount(long amount);

    // readers: null asks only for the size; count in and out, in UTF-16 units.
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern uint CA_ListReaders([Out] ushort[] readers, ref uint count);

    // The same function with raw pointers, to pass NULL where ref cannot.
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "CA_ListReaders")]
    public static extern uint CA_ListReadersRaw(IntPtr readers, IntPtr count);

    // reader: NUL-terminated UTF-16; protocol: 1 is T=0, 2 is T=1, 0 no connection.
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern uint CA_ProbeReader(ushort[] reader, ref uint protocol);

    // Unit for unit, never through an Encoding: on Linux a name that is not
    // UTF-8 keeps each stray byte as a lone U+DC80..U+DCFF, which an
    // Encoding would replace, and the probe would miss the reader.
    public static ushort[] Utf16(string text)
    {
        ushort[] units = new ushort[text.Length + 1];  // the last one is the NUL
        for (int i = 0; i < text.Length; i++) units[i] = text[i];
        return units;
    }

    // A size query, then a fill; again if the list grew in between.
    public static uint ListReaders(out List<string> names)
    {
        names = new List<string>();
        uint status = ScardSSuccess;
        for (int attempt = 0; attempt < 3; attempt++)
        {
            uint count = 0;
            status = CA_ListReaders(null, ref count);
            if (status != ScardSSuccess) return status;
            ushort[] buffer = new ushort[count];
            status = CA_ListReaders(buffer, ref count);
            if (status == ScardSSuccess)
            {
                char[] units = new char[count];
                for (int i = 0; i < count; i++) units[i] = (char)buffer[i];
                foreach (string name in new string(units).Split('\0'))
                    if (name.Length > 0) names.Add(name);
                return status;
            }
            if (status != ScardEInsufficientBuffer) return status;
        }
        return status;
    }
}

static class Example
{
    static string Hex(uint status) { return "0x" + status.ToString("X8"); }

    static int Main()
    {
        Console.OutputEncoding = new UTF8Encoding(false);
        Console.Out.NewLine = "\n";
        Console.WriteLine("version " + Solvane.CA_ABIVersion());
        Console.WriteLine("transition 0 2 -> " + Solvane.CA_Transition(0, 2));
        Console.WriteLine("amount 99999999 -> " + Solvane.CA_ValidateAmount(99999999));
        Console.WriteLine("amount 2^32+1 -> " + Solvane.CA_ValidateAmount(4294967297L));
        Console.WriteLine("list guard " + Hex(Solvane.CA_ListReadersRaw(IntPtr.Zero, IntPtr.Zero)));
        uint protocol = 7;
        uint guard = Solvane.CA_ProbeReader(null, ref protocol);
        Console.WriteLine("probe guard " + Hex(guard) + " protocol " + protocol);
        List<string> names;
        uint status = Solvane.ListReaders(out names);
        Console.WriteLine("readers " + Hex(status) + " " + names.Count);
        foreach (string name in names)
        {
            uint active = 0;
            uint probed = Solvane.CA_ProbeReader(Solvane.Utf16(name), ref active);
            Console.WriteLine("probe " + name + ": " + Hex(probed) + " protocol " + active);
        }
        return 0;
    }
}
