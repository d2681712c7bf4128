// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;

namespace Solvane
{
    /// <summary>
    /// Where the package's native solvane lies for a process: full paths only,
    /// in the order the loader tries them, so that the current folder, PATH
    /// and LD_LIBRARY_PATH are never searched.
    /// </summary>
    internal static class NativeLayout
    {
        internal const string WindowsFile = "solvane.dll";
        internal const string LinuxFile = "libsolvane.so";
        internal const string MacFile = "libsolvane.dylib";

        /// <summary>
        /// The package's folder under runtimes/ for this system and architecture,
        /// or null where the package holds no native file (win-arm64, musl, macOS).
        /// </summary>
        internal static string? Rid(bool windows, bool linux, Architecture architecture)
        {
            if (windows)
                return architecture == Architecture.X64 ? "win-x64" : architecture == Architecture.X86 ? "win-x86" : null;
            if (linux)
                return architecture == Architecture.X64 ? "linux-x64"
                    : architecture == Architecture.Arm64 ? "linux-arm64"
                    : architecture == Architecture.Arm ? "linux-arm" : null;
            return null;
        }

        /// <summary>
        /// The paths to try: each folder the host resolved the application's
        /// native assets to (from its .deps.json); then, from the managed
        /// assembly's own folder, runtimes/RID/native (a .NET Framework program's
        /// output), ../../runtimes/RID/native when that folder is the package's
        /// own lib/TFM (a host that loads the binding from where NuGet put it),
        /// and the folder itself; then runtimes/RID/native and the folder itself
        /// of the application's base folder. Folders that are not absolute are
        /// left out, as are repeats; nothing above the package is ever tried.
        /// </summary>
        internal static List<string> Candidates(string fileName, string? rid, IEnumerable<string> hostFolders,
                                                 string? assemblyFolder, string? baseFolder)
        {
            var paths = new List<string>();
            void Add(string? folder, params string[] parts)
            {
                if (string.IsNullOrEmpty(folder) || !Path.IsPathRooted(folder))
                    return;
                string path = folder!;
                foreach (string part in parts)
                    path = Path.Combine(path, part);
                path = Path.GetFullPath(path);
                if (!paths.Contains(path))
                    paths.Add(path);
            }
            foreach (string folder in hostFolders)
                Add(folder, fileName);
            if (rid != null)
            {
                Add(assemblyFolder, "runtimes", rid, "native", fileName);
                if (IsPackageLibFolder(assemblyFolder))
                    Add(assemblyFolder, "..", "..", "runtimes", rid, "native", fileName);
            }
            Add(assemblyFolder, fileName);
            if (rid != null)
                Add(baseFolder, "runtimes", rid, "native", fileName);
            Add(baseFolder, fileName);
            return paths;
        }

        // lib/TFM of an unpacked package: its parent is named lib.
        private static bool IsPackageLibFolder(string? folder)
        {
            if (string.IsNullOrEmpty(folder))
                return false;
            string? parent = Path.GetDirectoryName(folder!.TrimEnd(Path.DirectorySeparatorChar, Path.AltDirectorySeparatorChar));
            return parent != null && string.Equals(Path.GetFileName(parent), "lib", System.StringComparison.OrdinalIgnoreCase);
        }

        /// <summary>The host's list of native search folders (NATIVE_DLL_SEARCH_DIRECTORIES), split.</summary>
        internal static string[] HostFolders(object? setting) =>
            setting is string list ? list.Split(new[] { Path.PathSeparator }, System.StringSplitOptions.RemoveEmptyEntries)
                                   : System.Array.Empty<string>();
    }
}
