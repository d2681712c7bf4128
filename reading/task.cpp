// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
#include "task.h"

#include <stdint.h>

#include <vector>

#include "text.h"
#include "utf16.h"

namespace {

// Text for an XML element; false when `text` holds what XML 1.0 cannot.
bool append_xml_text(std::string *out, const std::string &text) {
  // Advances by whole UTF-8 sequences, not bytes. On a false return, `out` keeps what was appended
  // before the fault, so the caller must discard it.
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf16::sequence_length(text.data() + i, text.size() - i);
    if (n == 0) return false;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Below 0x20 only tab passes: line feed and carriage return are refused as well.
    if (n == 1 && c < 0x20 && c != '\t') return false;
    // The lead byte of a multi-byte sequence is 0x80 or above and matches no case, so the default
    // copies all `n` bytes together.
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      default: out->append(text, i, n);
    }
    i += n;
  }
  return true;
}

// xs:duration, in whole minutes where it is a whole number of them.
std::string duration(int seconds) {
  // 120 gives PT2M, while 90 gives PT90S because whole minutes would lose the half.
  return seconds % 60 == 0 ? formatted("PT%dM", seconds / 60) : formatted("PT%dS", seconds);
}

}  // namespace

std::string task_xml(const TaskAction &action) {
  std::string line;
  for (const std::string &argument : action.arguments) {
    // Quoting for the command line comes first and XML escaping later, over the joined line. The
    // arguments textfile and C:\My Dir become textfile "C:\My Dir". An empty argument turns into a
    // pair of quotes, so `line` is empty only before the first one and the separator is never
    // missed.
    line += (line.empty() ? "" : " ") + command_line_argument(argument);
  }
  std::string command;
  std::string arguments;
  // The program has an element of its own and so is escaped for XML but not quoted, even when its
  // path holds a space. Returning the empty string here also drops any half-built text.
  if (!append_xml_text(&command, action.program) || !append_xml_text(&arguments, line)) return std::string();
  // A start in the past with a repetition and no duration: every minute
  // from registration on, and at once if a run was missed (StartWhenAvailable).
  return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
         "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
         "  <RegistrationInfo>\r\n"
         "    <Description>The lane's reading for windows_exporter's textfile collector, every minute "
         "(trevik-reading textfile). Runs trevik --discover and --self-test, never a probe.</Description>\r\n"
         "  </RegistrationInfo>\r\n"
         "  <Triggers>\r\n"
         "    <TimeTrigger>\r\n"
         "      <Repetition>\r\n"
         "        <Interval>PT1M</Interval>\r\n"
         "        <StopAtDurationEnd>false</StopAtDurationEnd>\r\n"
         "      </Repetition>\r\n"
         "      <StartBoundary>2000-01-01T00:00:00</StartBoundary>\r\n"
         "      <Enabled>true</Enabled>\r\n"
         "    </TimeTrigger>\r\n"
         "  </Triggers>\r\n"
         "  <Principals>\r\n"
         "    <Principal id=\"Author\">\r\n"
         "      <UserId>S-1-5-18</UserId>\r\n"
         "      <RunLevel>HighestAvailable</RunLevel>\r\n"
         "    </Principal>\r\n"
         "  </Principals>\r\n"
         "  <Settings>\r\n"
         "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n"
         "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\r\n"
         "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\r\n"
         "    <StartWhenAvailable>true</StartWhenAvailable>\r\n"
         "    <ExecutionTimeLimit>" + duration(action.time_limit_seconds) + "</ExecutionTimeLimit>\r\n"
         "    <Enabled>true</Enabled>\r\n"
         "  </Settings>\r\n"
         "  <Actions Context=\"Author\">\r\n"
         "    <Exec>\r\n"
         "      <Command>" + command + "</Command>\r\n"
         "      <Arguments>" + arguments + "</Arguments>\r\n"
         "    </Exec>\r\n"
         "  </Actions>\r\n"
         "</Task>\r\n";
}

// Supplies the encoding that the XML declaration in task_xml names. Empty input still yields the
// two bytes of the mark, so a caller has to check task_xml's result for empty before converting
// it.
std::string utf16le_file(const std::string &utf8) {
  // The first call has no buffer and only counts the units; the second fills a vector of exactly
  // that size.
  const size_t units = utf16::from_utf8(utf8.data(), utf8.size(), nullptr, 0);
  std::vector<uint16_t> wide(units);
  utf16::from_utf8(utf8.data(), utf8.size(), wide.data(), units);
  std::string out = "\xFF\xFE";
  for (const uint16_t u : wide) {
    // Low byte first, whatever the host's byte order: the euro sign, U+20AC, is written as AC 20.
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}
