// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
using System;
using System.IO;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Solvane
{
    /// <summary>
    /// Loads the package's solvane once, by full path (NativeLayout), checks its
    /// five exports and its interface version, and keeps the answer as a
    /// status. On .NET the binding's imports are resolved to that handle; on
    /// .NET Framework the file is loaded before any import runs, so that the
    /// imports bind to the module already loaded.
    /// </summary>
    internal static unsafe class NativeLoader
    {
        private static readonly object Gate = new object();
        private static volatile bool loaded;
        private static PcscStatus status = PcscStatus.LibraryNotFound;
        private static IntPtr handle;
        private static int version;
        private static string? path;

        private static readonly string[] ExportNames =
            { "CA_ABIVersion", "CA_ListReaders", "CA_ProbeReader", "CA_Transition", "CA_ValidateAmount" };

        /// <summary>Success, or why solvane cannot be used: not found, an export missing, another interface version.</summary>
        internal static PcscStatus Status
        {
            get { Load(); return status; }
        }

        /// <summary>The interface version of the file loaded, 0 when none was.</summary>
        internal static int Version
        {
            get { Load(); return version; }
        }

        /// <summary>The full path of the file loaded, null when none was.</summary>
        internal static string? Path
        {
            get { Load(); return path; }
        }

        // Registered as the module loads, so that every import, the raw ones
        // included, goes through the full-path loading below.
#pragma warning disable CA2255  // a library's module initializer, on purpose: nothing else runs before the first import
        [ModuleInitializer]
        internal static void Initialize()
        {
#if NET5_0_OR_GREATER
            NativeLibrary.SetDllImportResolver(typeof(NativeLoader).Assembly, Resolve);
#else
            Load();
#endif
        }
#pragma warning restore CA2255

        private static void Load()
        {
            if (loaded)
                return;
            lock (Gate)
            {
                if (loaded)
                    return;
                bool windows = RuntimeInformation.IsOSPlatform(OSPlatform.Windows);
                bool linux = RuntimeInformation.IsOSPlatform(OSPlatform.Linux);
                string file = windows ? NativeLayout.WindowsFile
                            : RuntimeInformation.IsOSPlatform(OSPlatform.OSX) ? NativeLayout.MacFile : NativeLayout.LinuxFile;
                string? rid = NativeLayout.Rid(windows, linux, RuntimeInformation.ProcessArchitecture);
                foreach (string candidate in NativeLayout.Candidates(file, rid,
                             NativeLayout.HostFolders(AppContext.GetData("NATIVE_DLL_SEARCH_DIRECTORIES")),
                             AssemblyFolder(), AppContext.BaseDirectory))
                {
                    if (!File.Exists(candidate))
                        continue;
                    IntPtr loadedHandle = Open(candidate);
                    if (loadedHandle == IntPtr.Zero)
                        continue;  // another architecture, or not a library: the next place may hold the right one
                    handle = loadedHandle;
                    path = candidate;
                    status = Check(loadedHandle);
                    break;
                }
                loaded = true;
            }
        }

        // Every export present, then the interface version, read through the
        // export itself so that nothing here goes through an import.
        private static PcscStatus Check(IntPtr library)
        {
            foreach (string name in ExportNames)
                if (Export(library, name) == IntPtr.Zero)
                    return PcscStatus.EntryPointNotFound;
            version = ((delegate* unmanaged[Cdecl]<int>)Export(library, "CA_ABIVersion"))();
            return version == Library.ExpectedInterfaceVersion ? PcscStatus.Success : PcscStatus.InterfaceVersionMismatch;
        }

        // Location is empty in single-file and NativeAOT programs, where the base
        // folder serves; a host that loads the binding from elsewhere (PowerShell,
        // a plugin) needs it.
#if NET5_0_OR_GREATER
        [System.Diagnostics.CodeAnalysis.UnconditionalSuppressMessage("SingleFile", "IL3000",
            Justification = "An empty location is handled: the application's base folder is tried as well.")]
#endif
        private static string? AssemblyFolder()
        {
            string location = typeof(NativeLoader).Assembly.Location;
            return string.IsNullOrEmpty(location) ? null : System.IO.Path.GetDirectoryName(location);
        }

#if NET5_0_OR_GREATER
        private static IntPtr Resolve(string name, Assembly assembly, DllImportSearchPath? searchPath)
        {
            if (name != NativeMethods.LibraryName)
                return IntPtr.Zero;
            Load();
            // Returning nothing would let the runtime search on its own, LD_LIBRARY_PATH
            // included: a raw import without the package's file fails instead.
            if (handle == IntPtr.Zero)
                throw new DllNotFoundException("solvane: no " + NativeMethods.LibraryName +
                                               " in the package's layout beside the application (Library.LoadStatus tells)");
            return handle;
        }

        private static IntPtr Open(string file) => NativeLibrary.TryLoad(file, out IntPtr opened) ? opened : IntPtr.Zero;

        private static IntPtr Export(IntPtr library, string name) =>
            NativeLibrary.TryGetExport(library, name, out IntPtr address) ? address : IntPtr.Zero;
#else
        // .NET Framework runs on Windows; under Mono elsewhere the imports search as Mono does.
        private static IntPtr Open(string file) =>
            RuntimeInformation.IsOSPlatform(OSPlatform.Windows) ? Kernel32.LoadLibraryExW(file, IntPtr.Zero, Kernel32.LoadWithAlteredSearchPath)
                                                                 : IntPtr.Zero;

        private static IntPtr Export(IntPtr library, string name) => Kernel32.GetProcAddress(library, name);
#endif
    }

#if !NET5_0_OR_GREATER
    internal static class Kernel32
    {
        // The DLL's own folder for its dependencies, never the current folder.
        internal const uint LoadWithAlteredSearchPath = 0x00000008;

        [DllImport("kernel32", CharSet = CharSet.Unicode, ExactSpelling = true, SetLastError = true)]
        internal static extern IntPtr LoadLibraryExW(string fileName, IntPtr file, uint flags);

        [DllImport("kernel32", CharSet = CharSet.Ansi, ExactSpelling = true, BestFitMapping = false, ThrowOnUnmappableChar = true)]
        internal static extern IntPtr GetProcAddress(IntPtr module, string procName);
    }
#endif
}

#if !NET5_0_OR_GREATER
namespace System.Runtime.CompilerServices
{
    // The compiler runs a method marked with this as the module loads; .NET Framework lacks the type.
    [AttributeUsage(AttributeTargets.Method, Inherited = false)]
    internal sealed class ModuleInitializerAttribute : Attribute
    {
    }
}
#endif
