// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// What the suite asks of the Solvane package, one command per run, printed
// one fact a line (UTF-8, LF) for the test to compare with trevik's answers:
//   load           the binding's load status, and the file it loaded
//   rules          the interface version, every transition from -1 to 5 and
//                  the edge values, the amounts at their edges
//   list           the listing's status, then each reader's name
//   probe NAME...  each reader's status and protocol
//   threads N      N threads listing, probing each listed reader and asking
//                  the rules at once, each answer checked against one
//                  asked alone first; prints how many calls agreed
using System;
using System.Linq;
using System.Text;
using System.Threading;
using Solvane;

static class Program
{
    static string Hex(PcscStatus status) => "0x" + ((uint)status).ToString("X8");

    static int Main(string[] args)
    {
        var stdout = new System.IO.StreamWriter(Console.OpenStandardOutput(), new UTF8Encoding(false)) { NewLine = "\n" };
        try
        {
            switch (args.Length > 0 ? args[0] : "")
            {
                case "load": Load(stdout); return 0;
                case "rules": Rules(stdout); return 0;
                case "list": List(stdout); return 0;
                case "probe": Probe(stdout, args.Skip(1)); return 0;
                case "threads": return Threads(stdout, int.Parse(args[1], System.Globalization.CultureInfo.InvariantCulture));
                default: Console.Error.WriteLine("usage: Consumer load | rules | list | probe NAME... | threads N"); return 2;
            }
        }
        finally
        {
            stdout.Flush();
        }
    }

    static void Load(System.IO.TextWriter o)
    {
        PcscStatus status = Library.LoadStatus();
        o.WriteLine($"load {Hex(status)} {status} version {Library.InterfaceVersion()}");
        o.WriteLine($"from {Library.LoadedFrom() ?? "nowhere"}");
        o.WriteLine($"list {Hex(Library.ListReaders(out string[] readers))} {readers.Length}");
        o.WriteLine($"probe {Hex(Library.ProbeReader("r", out CardProtocol protocol))} {(uint)protocol}");
        o.WriteLine($"transition {Library.Transition(1, 3)} amount {Library.IsValidAmount(1)}");
    }

    static void Rules(System.IO.TextWriter o)
    {
        o.WriteLine($"version {Library.InterfaceVersion()}");
        int[] edges = { int.MinValue, -1, 0, 1, 2, 3, 4, 5, int.MaxValue };
        foreach (int state in edges)
            foreach (int ev in edges)
                o.WriteLine($"transition {state} {ev} -> {Library.Transition(state, ev)}");
        long[] amounts = { long.MinValue, -1, 0, 1, 99999999, 100000000, 4294967297L, long.MaxValue };
        foreach (long amount in amounts)
            o.WriteLine($"amount {amount} -> {(Library.IsValidAmount(amount) ? 1 : 0)} raw {NativeMethods.CA_ValidateAmount(amount)}");
        o.WriteLine($"probe null -> {Hex(Library.ProbeReader(null, out CardProtocol p))} {(uint)p}");
        o.WriteLine($"probe with NUL -> {Hex(Library.ProbeReader("a\0b", out p))} {(uint)p}");
        unsafe
        {
            o.WriteLine($"raw list guard -> 0x{NativeMethods.CA_ListReaders(null, null):X8}");
            uint protocol = 7;
            o.WriteLine($"raw probe guard -> 0x{NativeMethods.CA_ProbeReader(null, &protocol):X8} {protocol}");
        }
    }

    static void List(System.IO.TextWriter o)
    {
        PcscStatus status = Library.ListReaders(out string[] readers);
        o.WriteLine($"status {Hex(status)} {status}");
        foreach (string reader in readers)
            o.WriteLine(reader);
    }

    static void Probe(System.IO.TextWriter o, System.Collections.Generic.IEnumerable<string> names)
    {
        foreach (string name in names)
        {
            PcscStatus status = Library.ProbeReader(name, out CardProtocol protocol);
            o.WriteLine($"{Hex(status)} {(uint)protocol}");
        }
    }

    static int Threads(System.IO.TextWriter o, int count)
    {
        PcscStatus listed = Library.ListReaders(out string[] readers);
        var probes = readers.Select(r => (Library.ProbeReader(r, out CardProtocol p), p)).ToArray();
        int agreed = 0, differed = 0;
        var threads = Enumerable.Range(0, count).Select(t => new Thread(() =>
        {
            for (int round = 0; round < 5; round++)
            {
                bool same = Library.ListReaders(out string[] again) == listed && again.SequenceEqual(readers);
                for (int i = 0; i < readers.Length; i++)
                    same &= (Library.ProbeReader(readers[i], out CardProtocol p), p) == probes[i];
                same &= Library.Transition(1, 3) == 2 && Library.Transition(t % 5, 5) == -1;
                same &= Library.IsValidAmount(99999999) && !Library.IsValidAmount(4294967297L);
                if (same) Interlocked.Increment(ref agreed); else Interlocked.Increment(ref differed);
            }
        })).ToList();
        threads.ForEach(t => t.Start());
        threads.ForEach(t => t.Join());
        o.WriteLine($"threads {count} rounds {agreed + differed} agreed {agreed} differed {differed}");
        return differed == 0 ? 0 : 1;
    }
}
