// vexor-records: the stations' record files into one database, and what they say.
//
//   vexor-records load FILE... [--to DB]
//   vexor-records summary [--from DB] [--by station|image|day|work-order|slot] [--since DATE]
//                         [--json]
//   vexor-records report [--from DB] [--since DATE] -o report.html
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "Database.h"
#include "RecordLoader.h"
#include "Report.h"
#include "Schema.h"
#include "Summary.h"

namespace {

using namespace vexor::records;

constexpr int kUsage = 64;
constexpr int kSkippedLines = 1;  // loaded, but lines that are no record were left out
constexpr int kFailed = 2;

constexpr const char* kDefaultDatabase = "records.sqlite";

const char* kUsageText = R"(usage: vexor-records load FILE... [--to DB]
       vexor-records summary [--from DB] [--by station|image|day|work-order|slot]
                             [--since YYYY-MM-DD] [--json]
       vexor-records report [--from DB] [--since YYYY-MM-DD] -o FILE.html
       vexor-records --help | --version

DB is a SQLite file (default: records.sqlite, created when missing) or a PostgreSQL server
(postgresql://user@host/dbname, or with ?host=/socket/folder). The tables are created and
brought up to date by the tool itself.

  load     adds each record of the JSON Lines files once, by its id: the same file twice, or
           two loaders at once, give each record once. A torn last line (a station cut off
           mid-write) is skipped and named, and loads once it is whole.
  summary  attempts, passed, failed, units, first-pass yield (a unit's first attempt, by its
           USB serial where it has one) and units per hour, in all or per group; failures by
           reason. --json for machines.
  report   one self-contained HTML page: yield over time, failures by reason, per station
           and per slot.

exit status: 0 done, 1 loaded but some lines were no record, 2 failed, 64 usage error
)";

// The parsed command line. A non-empty error means the other fields may be incomplete and the
// command must not run.
struct Command {
  std::string verb;
  std::vector<std::string> files;
  std::string database = kDefaultDatabase;
  std::string by, since, output;
  bool json = false;
  std::string error;
};

// The first argument is the verb, and it decides which options are accepted after it. The loop
// stops at the first error, so that is the one reported.
Command Parse(int argc, char** argv) {
  Command c;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    c.error = "no command";
    return c;
  }
  c.verb = args[0];
  if (c.verb != "load" && c.verb != "summary" && c.verb != "report") {
    c.error = "unknown command '" + c.verb + "'";
    return c;
  }
  for (std::size_t i = 1; i < args.size() && c.error.empty(); ++i) {
    const std::string& a = args[i];
    // Takes the argument after the current option and moves i past it, so the loop does not read
    // the value as an option of its own. A missing or empty value is an error and leaves the
    // target unchanged. The reference a still names the option, as it was bound before i moved.
    auto value = [&](std::string* into) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        c.error = a + " needs a value";
      } else {
        *into = args[++i];
      }
    };
    // The same field under two names: load writes to a database, the other verbs read from one.
    // The wrong name for a verb ends up as an unknown argument.
    if ((a == "--to" && c.verb == "load") || (a == "--from" && c.verb != "load")) {
      value(&c.database);
    } else if (a == "--by" && c.verb == "summary") {
      value(&c.by);
      // Asks the same function ReadSummary uses, so a name accepted here also has a column there.
      // Without this check a mistyped name would give a summary with no groups and no message.
      if (c.error.empty() && !GroupColumn(c.by))
        c.error = "--by takes station, image, day, work-order or slot, not '" + c.by + "'";
    } else if (a == "--since" && c.verb != "load") {
      value(&c.since);
      // The whole text must match, so a date with a time after it is refused. The fixed width
      // matters because days are compared as text.
      if (c.error.empty() && !std::regex_match(c.since, std::regex(R"(\d{4}-\d\d-\d\d)"))) {
        c.error = "--since takes a date, YYYY-MM-DD (UTC), not '" + c.since + "'";
      }
    } else if (a == "--json" && c.verb == "summary") {
      c.json = true;
    } else if ((a == "-o" || a == "--output") && c.verb == "report") {
      value(&c.output);
    } else if (c.verb == "load" && !a.empty() && a[0] != '-') {
      // Anything load does not know that starts with a dash is refused as an argument, not opened
      // as a file.
      c.files.push_back(a);
    } else {
      c.error = "unknown argument '" + a + "' for " + c.verb;
    }
  }
  if (!c.error.empty()) return c;
  // What a verb cannot do without is checked only after the loop, since options and files may come
  // in any order.
  if (c.verb == "load" && c.files.empty()) c.error = "load needs at least one file";
  if (c.verb == "report" && c.output.empty()) c.error = "report needs -o FILE.html";
  return c;
}

// Loads the files, prints one line of counts and returns the exit status. The database must have
// been migrated already, as Run does.
int Load(Database& db, const Command& c) {
  LoadSettings settings;
  // Notes on skipped lines go to the error stream, which keeps standard output to the one line of
  // counts.
  settings.onSkipped = [](const std::string& text) {
    std::cerr << "vexor-records: " << text << "\n";
  };
  // On PostgreSQL a second connection writes its batch's records while the first works out its
  // units and tally under the writers' lock: the server's work runs on two cores.
  std::unique_ptr<Database> second;
  std::vector<Database*> connections = {&db};
  if (IsPostgresTarget(c.database)) {
    second = OpenDatabase(c.database);
    // The list holds bare pointers. `second` owns its connection and lives to the end of this
    // function, so it outlasts LoadFiles.
    connections.push_back(second.get());
  }
  const LoadCounts counts = LoadFiles(connections, c.files, settings);
  std::cout << "loaded " << counts.added << " new of " << counts.read << " records read into "
            << c.database;
  // With 100 records read and 90 added, this prints "(10 there already)".
  if (counts.read > counts.added)
    std::cout << " (" << counts.read - counts.added << " there already)";
  if (counts.torn)
    std::cout << "; " << counts.torn << " torn last line" << (counts.torn > 1 ? "s" : "")
              << " skipped";
  if (counts.malformed) std::cout << "; " << counts.malformed << " lines no record";
  std::cout << "\n";
  // Only malformed lines change the exit status. A torn last line is reported but still gives 0,
  // as it can be loaded once the station has finished writing it.
  return counts.malformed ? kSkippedLines : 0;
}

// Migrate comes before every verb, so a summary or report on a new database finds its tables,
// empty, instead of failing.
int Run(const Command& c) {
  std::unique_ptr<Database> db = OpenDatabase(c.database);
  Migrate(*db);
  if (c.verb == "load") return Load(*db, c);
  if (c.verb == "summary") {
    const SummaryQuery query{c.by, c.since};
    const Summary summary = ReadSummary(*db, query);
    std::cout << (c.json ? SummaryJson(summary, query) : SummaryText(summary, query));
    return 0;
  }
  // For a server, the report gets the word PostgreSQL as its source, not the connection string.
  // The page is built before the output file is opened, so a failing query leaves an existing
  // report as it was.
  const std::string html =
      ReportHtml(*db, c.since, IsPostgresTarget(c.database) ? "PostgreSQL" : c.database);
  std::ofstream out(c.output, std::ios::binary | std::ios::trunc);
  out << html;
  // Closing flushes what is still buffered, and only then does the stream's state show whether the
  // write succeeded, for example on a full disk.
  out.close();
  if (!out) {
    std::cerr << "vexor-records: cannot write " << c.output << "\n";
    return kFailed;
  }
  std::cout << "report written to " << c.output << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Help and version count only as the sole argument, and are handled before Parse, which would
  // refuse them as unknown commands.
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsageText;
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    // VEXOR_VERSION has to be a string literal, as it is joined to its neighbours at compile time.
    std::cout << "vexor-records " VEXOR_VERSION "\n";
    return 0;
  }
  const Command command = Parse(argc, argv);
  if (!command.error.empty()) {
    std::cerr << "vexor-records: " << command.error << " (try 'vexor-records --help')\n";
    return kUsage;
  }
  // Errors from opening, migrating, loading or reading all end here as one message and status 2,
  // apart from the 64 of a command line that could not be parsed.
  try {
    return Run(command);
  } catch (const std::exception& error) {
    std::cerr << "vexor-records: " << error.what() << "\n";
    return kFailed;
  }
}
