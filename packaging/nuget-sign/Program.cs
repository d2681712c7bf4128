// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Usage: NuGetSign PACKAGE PKCS12 PASSWORD_FILE [TIMESTAMP_URL]
// Signs PACKAGE in place with the PKCS#12 file's certificate and key,
// SHA-256, and an RFC 3161 time-stamp when a URL is given. The password is
// read from its file here, so it never appears in a command line or the
// environment. The signing time is the clock's (script/release holds it).
using System;
using System.IO;
using System.Linq;
using System.Security.Cryptography.X509Certificates;
using System.Threading;
using NuGet.Common;
using NuGet.Packaging.Signing;

if (args.Length is < 3 or > 4)
{
    Console.Error.WriteLine("usage: NuGetSign PACKAGE PKCS12 PASSWORD_FILE [TIMESTAMP_URL]");
    return 2;
}
string package = args[0];
string password = File.ReadAllText(args[2]).TrimEnd('\r', '\n');
X509Certificate2Collection bundle = X509CertificateLoader.LoadPkcs12CollectionFromFile(
    args[1], password, X509KeyStorageFlags.EphemeralKeySet);
X509Certificate2? signer = bundle.FirstOrDefault(c => c.HasPrivateKey);
if (signer is null)
{
    Console.Error.WriteLine($"NuGetSign: {args[1]} holds no certificate with its key");
    return 1;
}
ITimestampProvider? timestamper = args.Length == 4 ? new Rfc3161TimestampProvider(new Uri(args[3])) : null;
string signed = package + ".signed";
using (var request = new AuthorSignPackageRequest(signer, HashAlgorithmName.SHA256))
{
    foreach (X509Certificate2 other in bundle.Where(c => !c.HasPrivateKey))
        request.AdditionalCertificates.Add(other);
    using var options = SigningOptions.CreateFromFilePaths(package, signed, overwrite: true,
        new X509SignatureProvider(timestamper), NullLogger.Instance);
    await SigningUtility.SignAsync(options, request, CancellationToken.None);
}
File.Move(signed, package, overwrite: true);
return 0;
