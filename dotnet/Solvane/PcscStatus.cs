// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
namespace Solvane
{
    /// <summary>
    /// A PC/SC status code, as WinSCard and pcsc-lite give it: every code either
    /// platform documents has a name (the first seven are the codes solvane's
    /// callers meet most); a code of neither still comes through unchanged as
    /// its number ((uint)status). Three codes come from the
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
        // The rest of the platforms' codes, in their order: named so that an
        // integrator's log shows each by name.
        /// <summary>SCARD_F_INTERNAL_ERROR.</summary>
        InternalError = 0x80100001,
        /// <summary>SCARD_E_CANCELLED.</summary>
        Cancelled = 0x80100002,
        /// <summary>SCARD_E_INVALID_HANDLE.</summary>
        InvalidHandle = 0x80100003,
        /// <summary>SCARD_E_INVALID_TARGET.</summary>
        InvalidTarget = 0x80100005,
        /// <summary>SCARD_E_NO_MEMORY.</summary>
        NoMemory = 0x80100006,
        /// <summary>SCARD_F_WAITED_TOO_LONG.</summary>
        WaitedTooLong = 0x80100007,
        /// <summary>SCARD_E_UNKNOWN_READER.</summary>
        UnknownReader = 0x80100009,
        /// <summary>SCARD_E_TIMEOUT.</summary>
        Timeout = 0x8010000A,
        /// <summary>SCARD_E_SHARING_VIOLATION.</summary>
        SharingViolation = 0x8010000B,
        /// <summary>SCARD_E_UNKNOWN_CARD.</summary>
        UnknownCard = 0x8010000D,
        /// <summary>SCARD_E_CANT_DISPOSE.</summary>
        CantDispose = 0x8010000E,
        /// <summary>SCARD_E_PROTO_MISMATCH.</summary>
        ProtoMismatch = 0x8010000F,
        /// <summary>SCARD_E_NOT_READY.</summary>
        NotReady = 0x80100010,
        /// <summary>SCARD_E_INVALID_VALUE.</summary>
        InvalidValue = 0x80100011,
        /// <summary>SCARD_E_SYSTEM_CANCELLED.</summary>
        SystemCancelled = 0x80100012,
        /// <summary>SCARD_F_COMM_ERROR.</summary>
        CommError = 0x80100013,
        /// <summary>SCARD_F_UNKNOWN_ERROR.</summary>
        UnknownError = 0x80100014,
        /// <summary>SCARD_E_INVALID_ATR.</summary>
        InvalidAtr = 0x80100015,
        /// <summary>SCARD_E_NOT_TRANSACTED.</summary>
        NotTransacted = 0x80100016,
        /// <summary>SCARD_E_READER_UNAVAILABLE.</summary>
        ReaderUnavailable = 0x80100017,
        /// <summary>SCARD_P_SHUTDOWN.</summary>
        Shutdown = 0x80100018,
        /// <summary>SCARD_E_PCI_TOO_SMALL.</summary>
        PciTooSmall = 0x80100019,
        /// <summary>SCARD_E_READER_UNSUPPORTED.</summary>
        ReaderUnsupported = 0x8010001A,
        /// <summary>SCARD_E_DUPLICATE_READER.</summary>
        DuplicateReader = 0x8010001B,
        /// <summary>SCARD_E_CARD_UNSUPPORTED.</summary>
        CardUnsupported = 0x8010001C,
        /// <summary>SCARD_E_UNEXPECTED. pcsc-lite gives SCARD_E_UNSUPPORTED_FEATURE this value too.</summary>
        Unexpected = 0x8010001F,
        /// <summary>SCARD_E_ICC_INSTALLATION.</summary>
        IccInstallation = 0x80100020,
        /// <summary>SCARD_E_ICC_CREATEORDER.</summary>
        IccCreateOrder = 0x80100021,
        /// <summary>SCARD_E_UNSUPPORTED_FEATURE. Windows' value; pcsc-lite's SCARD_E_UNSUPPORTED_FEATURE comes as Unexpected.</summary>
        UnsupportedFeature = 0x80100022,
        /// <summary>SCARD_E_DIR_NOT_FOUND.</summary>
        DirNotFound = 0x80100023,
        /// <summary>SCARD_E_FILE_NOT_FOUND.</summary>
        FileNotFound = 0x80100024,
        /// <summary>SCARD_E_NO_DIR.</summary>
        NoDir = 0x80100025,
        /// <summary>SCARD_E_NO_FILE.</summary>
        NoFile = 0x80100026,
        /// <summary>SCARD_E_NO_ACCESS.</summary>
        NoAccess = 0x80100027,
        /// <summary>SCARD_E_WRITE_TOO_MANY.</summary>
        WriteTooMany = 0x80100028,
        /// <summary>SCARD_E_BAD_SEEK.</summary>
        BadSeek = 0x80100029,
        /// <summary>SCARD_E_INVALID_CHV.</summary>
        InvalidChv = 0x8010002A,
        /// <summary>SCARD_E_UNKNOWN_RES_MNG.</summary>
        UnknownResMng = 0x8010002B,
        /// <summary>SCARD_E_NO_SUCH_CERTIFICATE.</summary>
        NoSuchCertificate = 0x8010002C,
        /// <summary>SCARD_E_CERTIFICATE_UNAVAILABLE.</summary>
        CertificateUnavailable = 0x8010002D,
        /// <summary>SCARD_E_COMM_DATA_LOST.</summary>
        CommDataLost = 0x8010002F,
        /// <summary>SCARD_E_NO_KEY_CONTAINER.</summary>
        NoKeyContainer = 0x80100030,
        /// <summary>SCARD_E_SERVER_TOO_BUSY.</summary>
        ServerTooBusy = 0x80100031,
        /// <summary>SCARD_E_PIN_CACHE_EXPIRED.</summary>
        PinCacheExpired = 0x80100032,
        /// <summary>SCARD_E_NO_PIN_CACHE.</summary>
        NoPinCache = 0x80100033,
        /// <summary>SCARD_E_READ_ONLY_CARD.</summary>
        ReadOnlyCard = 0x80100034,
        /// <summary>SCARD_W_UNSUPPORTED_CARD.</summary>
        UnsupportedCard = 0x80100065,
        /// <summary>SCARD_W_UNRESPONSIVE_CARD.</summary>
        UnresponsiveCard = 0x80100066,
        /// <summary>SCARD_W_UNPOWERED_CARD.</summary>
        UnpoweredCard = 0x80100067,
        /// <summary>SCARD_W_RESET_CARD.</summary>
        ResetCard = 0x80100068,
        /// <summary>SCARD_W_REMOVED_CARD.</summary>
        RemovedCard = 0x80100069,
        /// <summary>SCARD_W_SECURITY_VIOLATION.</summary>
        SecurityViolation = 0x8010006A,
        /// <summary>SCARD_W_WRONG_CHV.</summary>
        WrongChv = 0x8010006B,
        /// <summary>SCARD_W_CHV_BLOCKED.</summary>
        ChvBlocked = 0x8010006C,
        /// <summary>SCARD_W_EOF.</summary>
        Eof = 0x8010006D,
        /// <summary>SCARD_W_CANCELLED_BY_USER.</summary>
        CancelledByUser = 0x8010006E,
        /// <summary>SCARD_W_CARD_NOT_AUTHENTICATED.</summary>
        CardNotAuthenticated = 0x8010006F,
        /// <summary>SCARD_W_CACHE_ITEM_NOT_FOUND.</summary>
        CacheItemNotFound = 0x80100070,
        /// <summary>SCARD_W_CACHE_ITEM_STALE.</summary>
        CacheItemStale = 0x80100071,
        /// <summary>SCARD_W_CACHE_ITEM_TOO_BIG.</summary>
        CacheItemTooBig = 0x80100072,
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
