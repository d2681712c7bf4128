// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
using System.Runtime.InteropServices;
#if NET7_0_OR_GREATER
using System.Runtime.CompilerServices;
#endif

// The imports never search on their own: NativeLoader resolves them to the
// package's file, loaded by full path. The attribute keeps what the runtime
// would do without it to the system's safe folders.
[assembly: DefaultDllImportSearchPaths(DllImportSearchPath.SafeDirectories)]

namespace Solvane
{
    /// <summary>
    /// The five exports of solvane, declared exactly: cdecl on every platform,
    /// 32-bit unsigned status codes, a 64-bit amount, UTF-16 code units for
    /// reader names and lists. <see cref="Library"/> wraps them for everyday use.
    /// Being raw, they throw where a P/Invoke throws: DllNotFoundException when
    /// the package's solvane is not beside the application (<see cref="Library.LoadStatus"/>
    /// says so as a value).
    /// </summary>
    // The exports' own names, public on purpose: these are the raw five.
#pragma warning disable CA1707, CA1401
    public static unsafe partial class NativeMethods
    {
        /// <summary>The library's file name without prefix or extension.</summary>
        public const string LibraryName = "solvane";

#if NET7_0_OR_GREATER
        /// <summary>The interface version: 1.</summary>
        [LibraryImport(LibraryName)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        public static partial int CA_ABIVersion();

        /// <summary>
        /// The reader list: NUL-terminated UTF-16 names, closed by one more NUL.
        /// <paramref name="readers"/> null asks for the size only; <paramref name="count"/>
        /// is the buffer's size in UTF-16 units on the way in, the list's on the way out.
        /// </summary>
        [LibraryImport(LibraryName)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        public static partial uint CA_ListReaders(ushort* readers, uint* count);

        /// <summary>
        /// Connects to the named reader (NUL-terminated UTF-16) in shared mode and
        /// writes the protocol the card negotiated (1 T=0, 2 T=1, 0 none).
        /// </summary>
        [LibraryImport(LibraryName)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        public static partial uint CA_ProbeReader(ushort* reader, uint* protocol);

        /// <summary>The next state, or -1 when the state or the event is not 0 to 4.</summary>
        [LibraryImport(LibraryName)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        public static partial int CA_Transition(int state, int eventCode);

        /// <summary>1 when the amount lies from 1 to 99,999,999, else 0.</summary>
        [LibraryImport(LibraryName)]
        [UnmanagedCallConv(CallConvs = new[] { typeof(CallConvCdecl) })]
        public static partial int CA_ValidateAmount(long amount);
#else
        /// <summary>The interface version: 1.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int CA_ABIVersion();

        /// <summary>
        /// The reader list: NUL-terminated UTF-16 names, closed by one more NUL.
        /// <paramref name="readers"/> null asks for the size only; <paramref name="count"/>
        /// is the buffer's size in UTF-16 units on the way in, the list's on the way out.
        /// </summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern uint CA_ListReaders(ushort* readers, uint* count);

        /// <summary>
        /// Connects to the named reader (NUL-terminated UTF-16) in shared mode and
        /// writes the protocol the card negotiated (1 T=0, 2 T=1, 0 none).
        /// </summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern uint CA_ProbeReader(ushort* reader, uint* protocol);

        /// <summary>The next state, or -1 when the state or the event is not 0 to 4.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int CA_Transition(int state, int eventCode);

        /// <summary>1 when the amount lies from 1 to 99,999,999, else 0.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int CA_ValidateAmount(long amount);
#endif
    }
#pragma warning restore CA1707, CA1401
}
