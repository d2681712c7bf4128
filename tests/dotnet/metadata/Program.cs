// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Prints what an assembly says of itself, one fact a line, for the test:
//   identity NAME VERSION PUBLIC_KEY_TOKEN (or null)
//   strong-name-signed yes|no       (the CLI header's flag)
//   signature present|zeroed|none   (the strong-name signature's bytes: a
//                                   public-signed assembly leaves them zero)
//   document PATH HASH_ALGORITHM HASH embedded|external
//   sourcelink JSON
// Usage: AssemblyFacts ASSEMBLY
using System;
using System.IO;
using System.Linq;
using System.Reflection.Metadata;
using System.Reflection.PortableExecutable;
using System.Security.Cryptography;

static class Program
{
    static readonly Guid Sha256 = new("8829d00f-11b8-4213-878b-770e8597ac16");
    static readonly Guid Sha1 = new("ff1816ec-aa5e-4d10-87f7-6f4963833460");
    static readonly Guid EmbeddedSource = new("0e8a571b-6926-466e-b4ad-8ab04611f5fe");
    static readonly Guid SourceLink = new("cc110556-a091-4d38-9fec-25ab9a351a6a");

    static int Main(string[] args)
    {
        using var stream = File.OpenRead(args[0]);
        using var pe = new PEReader(stream);
        var metadata = pe.GetMetadataReader();
        var assembly = metadata.GetAssemblyDefinition();
        byte[] key = metadata.GetBlobBytes(assembly.PublicKey);
        string token = key.Length == 0 ? "null"
            : Convert.ToHexString(SHA1.HashData(key).Reverse().Take(8).ToArray()).ToLowerInvariant();
        Console.WriteLine($"identity {metadata.GetString(assembly.Name)} {assembly.Version} {token}");
        bool signed = (pe.PEHeaders.CorHeader!.Flags & CorFlags.StrongNameSigned) != 0;
        Console.WriteLine($"strong-name-signed {(signed ? "yes" : "no")}");
        var signature = pe.PEHeaders.CorHeader.StrongNameSignatureDirectory;
        string bytes = "none";
        if (signature.Size > 0)
        {
            var block = pe.GetSectionData(signature.RelativeVirtualAddress).GetContent(0, signature.Size);
            bytes = block.Any(b => b != 0) ? "present" : "zeroed";
        }
        Console.WriteLine($"signature {bytes}");

        var entry = pe.ReadDebugDirectory().FirstOrDefault(e => e.Type == DebugDirectoryEntryType.EmbeddedPortablePdb);
        if (entry.DataSize == 0)
            return 0;
        using var provider = pe.ReadEmbeddedPortablePdbDebugDirectoryData(entry);
        var pdb = provider.GetMetadataReader();
        foreach (var handle in pdb.Documents)
        {
            var document = pdb.GetDocument(handle);
            Guid algorithm = pdb.GetGuid(document.HashAlgorithm);
            string name = algorithm == Sha256 ? "SHA256" : algorithm == Sha1 ? "SHA1" : algorithm.ToString();
            bool embedded = pdb.GetCustomDebugInformation(handle)
                .Any(h => pdb.GetGuid(pdb.GetCustomDebugInformation(h).Kind) == EmbeddedSource);
            Console.WriteLine($"document {pdb.GetString(document.Name)} {name} " +
                              $"{Convert.ToHexString(pdb.GetBlobBytes(document.Hash)).ToLowerInvariant()} " +
                              (embedded ? "embedded" : "external"));
        }
        foreach (var handle in pdb.GetCustomDebugInformation(EntityHandle.ModuleDefinition))
        {
            var information = pdb.GetCustomDebugInformation(handle);
            if (pdb.GetGuid(information.Kind) == SourceLink)
                Console.WriteLine("sourcelink " + System.Text.Encoding.UTF8.GetString(pdb.GetBlobBytes(information.Value)));
        }
        return 0;
    }
}
