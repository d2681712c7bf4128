// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
namespace Solvane
{
    /// <summary>
    /// A PC/SC status code, as WinSCard and pcsc-lite give it. The names are the
    /// codes solvane's callers meet by name; any other platform code comes
    /// through unchanged as its number ((uint)status). Three codes come from the
    /// binding itself, when solvane cannot be used at all: <see cref="LibraryNotFound"/>,
    /// <see cref="EntryPointNotFound"/> and <see cref="InterfaceVersionMismatch"/>.
    /// </summary>
    public enum PcscStatus : uint
    {
        /// <summary>SCARD_S_SUCCESS.</summary>
        Success = 0x00000000,
        /// <summary>SCARD_E_INVALID_PARAMETER: solvane's own argument guards.</summary>
        InvalidParameter = 0x80100004,
        /// <summary>SCARD_E_INSUFFICIENT_BUFFER: the reader list grew past the buffer.</summary>
        InsufficientBuffer = 0x80100008,
        /// <summary>SCARD_E_NO_SMARTCARD: no card in the reader.</summary>
        NoSmartCard = 0x8010000C,
        /// <summary>SCARD_E_NO_SERVICE: the smart-card service is not running.</summary>
        NoService = 0x8010001D,
        /// <summary>SCARD_E_SERVICE_STOPPED: the smart-card service has stopped.</summary>
        ServiceStopped = 0x8010001E,
        /// <summary>SCARD_E_NO_READERS_AVAILABLE: no reader is present.</summary>
        NoReadersAvailable = 0x8010002E,
        /// <summary>
        /// The binding's own answer, never the service's: no loadable solvane in the
        /// package's layout beside the application (HRESULT of ERROR_MOD_NOT_FOUND).
        /// </summary>
        LibraryNotFound = 0x8007007E,
        /// <summary>
        /// The binding's own answer: the solvane found lacks one of the five
        /// functions (HRESULT of ERROR_PROC_NOT_FOUND).
        /// </summary>
        EntryPointNotFound = 0x8007007F,
        /// <summary>
        /// The binding's own answer: the solvane found speaks another interface
        /// version than <see cref="Library.ExpectedInterfaceVersion"/> (HRESULT of
        /// ERROR_REVISION_MISMATCH).
        /// </summary>
        InterfaceVersionMismatch = 0x8007051A,
    }

    /// <summary>The protocol a probe found the card speaking.</summary>
    public enum CardProtocol : uint
    {
        /// <summary>No connection was made.</summary>
        None = 0,
        /// <summary>T=0.</summary>
        T0 = 1,
        /// <summary>T=1.</summary>
        T1 = 2,
    }
}
