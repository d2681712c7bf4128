// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;

namespace Solvane
{
    /// <summary>
    /// solvane's five functions as .NET callers use them: names as strings, the
    /// reader list as an array (the size query done here), statuses as
    /// <see cref="PcscStatus"/>. Failures are values, never exceptions. Safe to
    /// call from any thread. Nothing here sends anything to a card, and nothing
    /// makes or authorises a payment.
    /// </summary>
    public static class Library
    {
        /// <summary>The interface version this binding is written for.</summary>
        public const int ExpectedInterfaceVersion = 1;

        /// <summary>How many size-query-and-fill pairs a listing tries while the list keeps growing.</summary>
        public const int ListAttempts = 3;

        /// <summary>The library's interface version (CA_ABIVersion): 1; 0 when no solvane could be loaded.</summary>
        public static int InterfaceVersion() => NativeLoader.Version;

        /// <summary>
        /// Whether solvane can be used: <see cref="PcscStatus.Success"/>, or
        /// <see cref="PcscStatus.LibraryNotFound"/>, <see cref="PcscStatus.EntryPointNotFound"/>
        /// or <see cref="PcscStatus.InterfaceVersionMismatch"/>. The first call of
        /// the binding loads the library, from the package's layout beside the
        /// application and nowhere else; every other call of <see cref="Library"/>
        /// answers with this status, or -1 and false, while it is not Success.
        /// </summary>
        public static PcscStatus LoadStatus() => NativeLoader.Status;

        /// <summary>The full path of the solvane loaded, or null when none was.</summary>
        public static string? LoadedFrom() => NativeLoader.Path;

        /// <summary>
        /// The next state of the five-state table (CA_Transition): 0 to 4, or -1
        /// when <paramref name="state"/> or <paramref name="eventCode"/> is not 0 to 4,
        /// or when solvane cannot be used (<see cref="LoadStatus"/>).
        /// </summary>
        public static int Transition(int state, int eventCode) =>
            NativeLoader.Status == PcscStatus.Success ? NativeMethods.CA_Transition(state, eventCode) : -1;

        /// <summary>
        /// Whether the amount lies from 1 to 99,999,999 (CA_ValidateAmount), all 64
        /// bits of it; false when solvane cannot be used (<see cref="LoadStatus"/>).
        /// </summary>
        public static bool IsValidAmount(long amount) =>
            NativeLoader.Status == PcscStatus.Success && NativeMethods.CA_ValidateAmount(amount) != 0;

        /// <summary>
        /// The readers the smart-card service knows, as it names them (unpaired
        /// surrogates kept as they are). A size query, then a fill, again while
        /// the list grows in between, <see cref="ListAttempts"/> pairs in all.
        /// <see cref="PcscStatus.NoReadersAvailable"/>, <see cref="PcscStatus.NoService"/>
        /// and <see cref="PcscStatus.ServiceStopped"/> are answers, not faults; so is
        /// <see cref="LoadStatus"/> when it is not Success.
        /// </summary>
        public static unsafe PcscStatus ListReaders(out string[] readers)
        {
            readers = Array.Empty<string>();
            PcscStatus status = NativeLoader.Status;
            if (status != PcscStatus.Success)
                return status;
            for (int attempt = 0; attempt < ListAttempts; attempt++)
            {
                uint count = 0;
                status = (PcscStatus)NativeMethods.CA_ListReaders(null, &count);
                if (status != PcscStatus.Success)
                    return status;
                // One unit more than asked for keeps the pointer non-null when the size is 0.
                var buffer = new ushort[count + 1];
                fixed (ushort* units = buffer)
                    status = (PcscStatus)NativeMethods.CA_ListReaders(units, &count);
                if (status == PcscStatus.Success)
                {
                    readers = Split(buffer, Math.Min(count, (uint)buffer.Length));
                    return status;
                }
                if (status != PcscStatus.InsufficientBuffer)
                    return status;
            }
            return status;
        }

        /// <summary>
        /// Connects to the named reader in shared mode, reads the protocol the card
        /// negotiated and disconnects, leaving the card as it was (CA_ProbeReader).
        /// A null name, or one holding a NUL (which would name another reader), is
        /// <see cref="PcscStatus.InvalidParameter"/>; a solvane that cannot be used,
        /// <see cref="LoadStatus"/>.
        /// </summary>
        public static unsafe PcscStatus ProbeReader(string? reader, out CardProtocol protocol)
        {
            protocol = CardProtocol.None;
            if (reader is null)
                return PcscStatus.InvalidParameter;
            PcscStatus loaded = NativeLoader.Status;
            if (loaded != PcscStatus.Success)
                return loaded;
            var units = new ushort[reader.Length + 1];  // the last one is the NUL
            for (int i = 0; i < reader.Length; i++)
            {
                if (reader[i] == '\0')
                    return PcscStatus.InvalidParameter;
                units[i] = reader[i];
            }
            uint active = 0;
            PcscStatus status;
            fixed (ushort* name = units)
                status = (PcscStatus)NativeMethods.CA_ProbeReader(name, &active);
            protocol = (CardProtocol)active;
            return status;
        }

        // Names up to the first empty one (the list's closing NUL), within count units.
        private static string[] Split(ushort[] list, uint count)
        {
            var names = new List<string>();
            int start = 0;
            for (int i = 0; i < count; i++)
            {
                if (list[i] != 0)
                    continue;
                if (i == start)
                    break;
                var name = new char[i - start];
                for (int j = 0; j < name.Length; j++)
                    name[j] = (char)list[start + j];
                names.Add(new string(name));
                start = i + 1;
            }
            return names.ToArray();
        }
    }
}
