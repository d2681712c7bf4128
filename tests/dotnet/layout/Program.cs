// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// For each system and architecture a process may have, the file the binding
// would load: the first of its candidates that exists, as the loader takes
// it, or "none".
//   Layout choose ASSEMBLY_FOLDER BASE_FOLDER [HOST_FOLDERS]
//       "choice SYSTEM ARCH PATH|none" for each pair
//   Layout candidates HOST_FOLDERS ASSEMBLY_FOLDER BASE_FOLDER
//       every candidate of a win-x86 process, one a line
using System;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using Solvane;

static class Program
{
    static int Main(string[] args)
    {
        var cases = new (string System, bool Windows, Architecture Architecture)[]
        {
            ("windows", true, Architecture.X86), ("windows", true, Architecture.X64), ("windows", true, Architecture.Arm64),
            ("linux", false, Architecture.X64), ("linux", false, Architecture.Arm64), ("linux", false, Architecture.Arm),
            ("linux", false, Architecture.X86),
        };
        switch (args[0])
        {
            case "choose":
                string[] host = NativeLayout.HostFolders(args.Length > 3 ? args[3] : null);
                foreach (var (system, windows, architecture) in cases)
                {
                    string file = windows ? NativeLayout.WindowsFile : NativeLayout.LinuxFile;
                    string? rid = NativeLayout.Rid(windows, !windows, architecture);
                    string? chosen = NativeLayout.Candidates(file, rid, host, args[1], args[2]).FirstOrDefault(File.Exists);
                    Console.WriteLine($"choice {system} {architecture.ToString().ToLowerInvariant()} {chosen ?? "none"}");
                }
                return 0;
            case "candidates":
                foreach (string path in NativeLayout.Candidates(NativeLayout.WindowsFile, "win-x86",
                             NativeLayout.HostFolders(args[1]), args[2], args[3]))
                    Console.WriteLine(path);
                return 0;
            default:
                Console.Error.WriteLine("usage: Layout choose ASSEMBLY_FOLDER BASE_FOLDER [HOST_FOLDERS] | candidates HOST ASSEMBLY BASE");
                return 2;
        }
    }
}
