// The results stores through Qt's real SQL drivers: SQLite files, the journal,
// the writer and ufd-results' exports; PostgreSQL on a server the Postgres
// tests start themselves (initdb and pg_ctl, as a user other than root).
#include "support/test_common.h"

#include "results/journal.h"
#include "results/record_reader.h"
#include "results/results_store.h"
#include "results/results_writer.h"
#include "results/status_reasons.h"
#include "support/pg_server.h"
#include "support/results_db.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QThread>

#include <atomic>
#include <ranges>

namespace ufd {
namespace {

// Every column filled, with the awkward texts a caption or a product string
// can hold, sizes beyond 32 bits; even slots have an item not ticked and
// never gave their size.
std::vector<DriveRecord> MakeRun(const QString& run, int n, const QString& station = "line-1") {
    std::vector<DriveRecord> out;
    for (int s = 1; s <= n; ++s) {
        const int status = s % 3 == 0 ? 0x10 : 0;
        const auto known = [&](auto v) { return s % 2 == 0 ? std::nullopt : std::optional(v); };
        // clang-format off
        out.push_back({run, s, station, "2026-12-07T08:00:00.000Z", "2026-12-07T08:01:30.250Z",
            "0.1.0", "1234", "5678", "Acme, Inc.", "Flash \"Pro\"", "Acme", "Line one\r\nline two",
            "ÜBER", 0.25, 0.75, "ab12", known(s), QString("1-%1.2").arg(s),
            QString("USBSTOR\\Disk&Ven_Generic&Prod_Flash_Disk&Rev_1.00\\S%1").arg(s),
            QString("S%1").arg(s), known(8000000000LL + s), 2, 0x29, status, status == 0,
            {ItemResult{"V", "2 Chip(s)   500 MB", status, 1234},
             ItemResult{"String = V", "Write = V", status, 7},
             known(ItemResult{"X", "Error Status = F4", 0xF4, 0})},
            "Jörg, \"nights\"", s % 2 == 0 ? "" : "LOT-7",
            known(8000000000LL + s), known(12.5 * s), known(30.25), known(qint64(1) << 33), known(qint64(s)),
            s % 2 == 0 ? QString() : QString("A%1").arg(s)});
        // clang-format on
    }
    return out;
}

std::vector<DriveRecord> Join(const std::vector<std::vector<DriveRecord>>& runs) {
    const auto all = runs | std::views::join;
    return {all.begin(), all.end()};
}

// Every record the database holds; a failed read fails the test.
std::vector<DriveRecord> ReadAll(const DatabaseTarget& target) {
    QString error;
    auto records = RecordReader(target).Records({}, &error);
    EXPECT_TRUE(records) << error.toStdString();
    return records.value_or(std::vector<DriveRecord>{});
}

std::string Said(const StoreOutcome& o) {
    return (QString("stored %1, waiting %2: ").arg(int(o.stored)).arg(o.waiting) + o.warning)
        .toStdString();
}

StoreOutcome Submit(const DatabaseTarget& target, const QString& journal,
                    const std::vector<DriveRecord>& run) {
    ResultsWriter writer(target, journal);
    writer.Submit(run);
    return writer.WaitIdle();
}

// ufd-results on a database, named by a station.conf in dir: exit code, output, errors.
struct ToolRun {
    int code;
    QString out, err;
};
ToolRun RunResults(const QString& dir, const QString& database, const QStringList& args) {
    std::ofstream((dir + "/station.conf").toStdString())
        << "[Results]\nDatabase=" << database.toStdString() << "\n";
    qputenv("UFD_STATION_CONF", (dir + "/station.conf").toUtf8());
    QProcess p;
    p.start(UFD_RESULTS_BIN, args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

class Sqlite : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DatabaseTarget target = ParseDatabaseSetting(dir.filePath("db/results.sqlite")).target;
    QString journal = dir.filePath("journal.jsonl");
    QString error;
    ToolRun Results(const QStringList& args, const QString& database = {}) {
        return RunResults(dir.path(), database.isEmpty() ? target.file : database, args);
    }
};

TEST_F(Sqlite, RefusesADatabaseOfANewerSchema) {
    ASSERT_TRUE(ResultsStore(target).Open(&error));
    ASSERT_TRUE(test::Sql(target, {"UPDATE schema_version SET version = 99"}));
    EXPECT_FALSE(ResultsStore(target).Store(MakeRun("run-a", 1), &error));
    EXPECT_TRUE(error.contains("schema version 99")) << error.toStdString();
}

// A database of the first schema (no media columns) is upgraded in place and
// takes the media test's findings, also when a test build had added a later
// column already; a journal line of that time still reads.
TEST_F(Sqlite, UpgradesAFirstSchemaDatabaseAndReadsItsJournalLines) {
    ASSERT_TRUE(ResultsStore(target).Store(MakeRun("run-a", 1), &error));
    QStringList first;
    for (const Column& c : RecordColumns()) {
        if (c.since > 1 && c.since < kSchemaVersion) {
            first << "ALTER TABLE drive_records DROP COLUMN " + c.name;
        }
    }
    ASSERT_TRUE(test::Sql(target, first << "UPDATE schema_version SET version = 1"));
    const auto next = MakeRun("run-b", 1);
    ASSERT_TRUE(ResultsStore(target).Store(next, &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(target).back(), next[0]);
    QJsonObject old = ToJson(next[0]);
    old.remove("media_real_sectors");
    const auto read = FromJson(old);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::pair(read->MediaRealSectors, read->MediaSectorsFailed),
              std::pair(std::optional<qint64>(), next[0].MediaSectorsFailed));
}

// Nothing lost: what the database refuses waits in the journal; a later
// writer brings it in exactly once, even when an earlier replay had stored it
// already, and a line cut short by a crash is kept aside.
TEST_F(Sqlite, TheJournalIsReplayedExactlyOnce) {
    std::ofstream(dir.filePath("file").toStdString()); // where the database's folder would be
    const auto first = MakeRun("run-a", 3), second = MakeRun("run-b", 2);
    const DatabaseTarget blocked = ParseDatabaseSetting(dir.filePath("file/db")).target;
    EXPECT_TRUE(Said(Submit(blocked, journal, first)).starts_with("stored 0, waiting 3: "));
    // The first record made it in before a crash that left the journal.
    ASSERT_TRUE(ResultsStore(target).Store({first[0]}, &error));
    std::ofstream(journal.toStdString(), std::ios::app) << "{\"run_id\":\"torn";
    EXPECT_EQ(Said(Submit(target, journal, second)), "stored 1, waiting 0: ");
    EXPECT_EQ(ReadAll(target), Join({first, second}));
    EXPECT_FALSE(QFile::exists(journal));
    std::ifstream rejected((journal + ".rejected").toStdString());
    EXPECT_EQ((std::stringstream() << rejected.rdbuf()).str(), "{\"run_id\":\"torn\n");
}

// A line another writer left with values no station writes (a passed of 5,
// a null slot or status) is read as the station would have written it, and
// its rewrite after a torn line gives that same record back.
TEST(JournalLine, ComesBackTheSameFromItsRewrite) {
    for (const auto& [column, value] : {std::pair<QString, QJsonValue>{"passed", 5},
                                        {"slot", QJsonValue::Null},
                                        {"status", QJsonValue::Null}}) {
        SCOPED_TRACE(column.toStdString());
        QJsonObject line = ToJson(MakeRun("run-a", 1)[0]);
        line[column] = value;
        const JournalLines read = ParseJournal(QJsonDocument(line).toJson(QJsonDocument::Compact));
        ASSERT_EQ(read.records.size(), 1u);
        const JournalLines again =
            ParseJournal(QJsonDocument(ToJson(read.records[0])).toJson(QJsonDocument::Compact));
        ASSERT_EQ(again.records.size(), 1u);
        EXPECT_TRUE(again.records[0] == read.records[0]);
    }
}

// ufd-results' CSV, read by Python's csv module, cell for cell equal to the
// database (read by Python's sqlite3), with no cell a spreadsheet would run as
// a formula; its JSON lines give the records back.
TEST_F(Sqlite, ExportsReadBackByOtherParsersEqualTheRecords) {
    auto records = MakeRun("run-a", 4);
    records[0].Serial = "=HYPERLINK(\"http://x\",\"y\")";
    records[0].ScsiProduct = "\t=1+1";
    records[1].PortPath = "+1-2";
    records[1].DiskLabel = "\r=1";
    records[2].StationId = "@SUM(A1)";
    records[3].UsbProduct = "-2+3";
    ASSERT_TRUE(ResultsStore(target).Store(records, &error)) << error.toStdString();
    const ToolRun csv = Results({"export", "--csv"});
    ASSERT_EQ(csv.code, 0) << csv.err.toStdString();
    std::ofstream(dir.filePath("export.csv").toStdString(), std::ios::binary)
        << csv.out.toStdString();
    QProcess python;
    python.start("python3", {UFD_SOURCE_DIR "/tests/results/csv_equals_db.py",
                             dir.filePath("export.csv"), target.file});
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.readAll(), "4\n");
    std::vector<DriveRecord> fromJson;
    const ToolRun json = Results({"export", "--json"});
    for (const QString& l : json.out.trimmed().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(l.toUtf8()).object();
        ASSERT_TRUE(FromJson(o)) << l.toStdString() << json.err.toStdString();
        fromJson.push_back(*FromJson(o));
        EXPECT_EQ(o["reason"].toString(), fromJson.back().Passed ? "" : StatusReasonText(0x10));
    }
    EXPECT_EQ(fromJson, records);
}

// One argument loop for every command: each option only where its command
// takes it; a refusal is exit code 2 with the reason on the first line.
TEST_F(Sqlite, EachCommandTakesItsOwnOptions) {
    ASSERT_TRUE(ResultsStore(target).Store(MakeRun("run-a", 2), &error)) << error.toStdString();
    // clang-format off
    const std::tuple<QStringList, int, QString> cases[] = {
        {{"list", "--station", "line-1", "--since", "2026-12-07"}, 0, ""},
        {{"export", "--since", "2026-12-07", "--json"}, 0, ""},
        {{"yield", "--utc", "--product", "1234:5678"}, 0, ""},
        {{"history", "S1"}, 0, ""},
        {{"list", "--utc"}, 2, "ufd-results: unexpected argument \"--utc\""},
        {{"export"}, 2, "usage: ufd-results COMMAND"},
        {{"yield", "--json"}, 2, "ufd-results: unexpected argument \"--json\""},
        {{"history"}, 2, "ufd-results: history needs the drive's serial"},
        {{"history", "S1", "S2"}, 2, "ufd-results: unexpected argument \"S2\""},
        {{"history", "--station", "line-1"}, 2, "ufd-results: unexpected argument \"--station\""},
        {{"serve", "--listen", "nowhere"}, 2, "ufd-results: --listen \"nowhere\" is not ADDRESS:PORT"},
        {{"yield", "--since", "2026-13-01"}, 2, "ufd-results: --since \"2026-13-01\" is not a date"},
        {{"list", "--station"}, 2, "ufd-results: unexpected argument \"--station\""},
        {{"list", "--lot\x1b[2J"}, 2, "ufd-results: unexpected argument \"--lot\\u001b[2J\""},
    };
    // clang-format on
    for (const auto& [args, code, said] : cases) {
        const ToolRun got = Results(args);
        EXPECT_EQ(got.code, code) << args.join(' ').toStdString() << ": " << got.err.toStdString();
        EXPECT_EQ(got.err.section('\n', 0, 0).left(said.size()), said)
            << args.join(' ').toStdString();
    }
}

// --since compares times, offsets honoured, and --station and --product pick
// their records; a bad time or URL, or no database yet, is refused saying why
// on one line of its own, and the password is never shown.
TEST_F(Sqlite, TimesAreTimesAndPasswordsStayHidden) {
    auto later = MakeRun("run-b", 4, "line-2");
    for (DriveRecord& r : later) {
        r.StartedUtc = "2026-12-07T12:00:00.000Z";
    }
    ASSERT_TRUE(ResultsStore(target).Store(Join({MakeRun("run-a", 4), later}), &error));
    std::vector<qsizetype> counts;
    for (const QStringList& filter :
         std::initializer_list<QStringList>{{"--since", "2026-12-07"},
                                            {"--since", "2026-12-08"},
                                            {"--since", "2026-12-07T08:00"},
                                            {"--since", "2026-12-07T12:00:00Z"},
                                            {"--since", "2026-12-07T16:00:00+05:00"},
                                            {"--since", "2026-12-07T13:00:00.000+05:00"},
                                            {"--since", "2026-12-07T04:01-08:00"},
                                            {"--station", "line-2"},
                                            {"--product", "1234:5678"},
                                            {"--product", "Flash \"Pro\""},
                                            {"--product", "1234:9999"}}) {
        counts.push_back(Results(QStringList{"list"} + filter).out.count('\n'));
    }
    EXPECT_EQ(counts, (std::vector<qsizetype>{8, 0, 8, 4, 4, 8, 0, 4, 8, 8, 0}));
    // clang-format off
    const std::tuple<QStringList, QString, int, QString> refused[] = {
        {{"list", "--since", "2026-12-07T25:99"}, "", 2, "--since \"2026-12-07T25:99\" is not a date"},
        {{"list", "--since", "2026-02-30"}, "", 2, "--since \"2026-02-30\" is not a date"},
        {{"list"}, "postgresql://ufd:s3cret@/line", 1, "\"postgresql://ufd:***@/line\": not a PostgreSQL URL"},
        {{"list"}, "postgresql://ufd:s3cret@127.0.0.1:1/line", 1, "postgresql://ufd@127.0.0.1:1/line: "},
        {{"list"}, dir.filePath("none.sqlite"), 1, "none.sqlite: no results database"},
    };
    // clang-format on
    for (const auto& [args, database, code, why] : refused) {
        const ToolRun got = Results(args, database);
        EXPECT_EQ(got.code, code) << got.err.toStdString();
        EXPECT_TRUE(got.err.contains(why) && !got.err.contains("s3cret")) << got.err.toStdString();
        // Lines of its own; only the server's reason may take several.
        EXPECT_TRUE(got.err.startsWith("ufd-results: ") && got.err.endsWith('\n') &&
                    (got.err.count('\n') == 1 || database.contains("127.0.0.1")))
            << got.err.toStdString();
    }
}

// Every other command names the database without its password (list:
// TimesAreTimesAndPasswordsStayHidden), whether the URL is malformed or the
// server cannot be reached (serve then listens anyway: the page says so until
// the server is back).
TEST_F(Sqlite, EveryCommandHidesThePassword) {
    const QStringList commands[] = {
        {"export", "--csv"}, {"yield"}, {"history", "A1"}, {"serve", "--listen", "127.0.0.1:0"}};
    for (const QStringList& args : commands) {
        for (const char* url :
             {"postgresql://ufd:s3cret@/line", "postgresql://ufd:s3cret@127.0.0.1:1/line"}) {
            if (args[0] == "serve" && QString(url).contains("127.0.0.1")) {
                continue;
            }
            const ToolRun got = Results(args, url);
            EXPECT_TRUE(got.code == 1 && got.err.contains("ufd") && !got.err.contains("s3cret"))
                << args.join(' ').toStdString() << ": " << got.err.toStdString();
        }
    }
}

// A record an older station stored with control characters in its texts:
// every command prints each stored text as visible text, so a lot or port
// holding a newline forges no line and no escape sequence reaches the
// terminal, and a backslash is doubled (so no text can pass for an escape)
// while a "%3" stays as it is; the JSON lines still give the texts back
// exactly. history shows the items each run really ticked, its socket,
// operator and lot.
TEST_F(Sqlite, StoredTextsNeverForgeALineAndHistoryShowsTheRun) {
    auto records = MakeRun("run-a", 3);
    records[0].Serial = records[1].Serial = "S1";
    records[1].StartedUtc = "2026-12-07T09:00:00.000Z";
    records[2].StartedUtc = "2026-12-07T10:00:00.000Z";
    records[2].Serial = "A1\n2026-12-07T08:00:00.000Z  line-1  run-a   9  X\\  PASS";
    records[0].Lot = "L7\n  x  units 99  first pass 99 100.0%  final 99 100.0%";
    records[0].Operator = "\x1b[2Jeve";
    records[0].PortPath = "1-1\n2026-12-07T08:00:00.000Z  line-1  run-z  slot 1  port 1  - PASS";
    records[0].StationId = QString("line-1") + QChar(0x9b) + "31m";
    records[1].StationId = "line %3\\";
    records[1].Socket = "";
    records[1].Items = {ItemResult{"V", "", 0, 1}, std::nullopt, std::nullopt,
                        ItemResult{"V", "", 0, 1}};
    ASSERT_TRUE(ResultsStore(target).Store(records, &error)) << error.toStdString();
    const auto raw = [](const QString& out) {
        return std::ranges::any_of(out, [](QChar c) {
            return (c < QChar(0x20) && c != QChar('\n')) || (c >= QChar(0x7f) && c < QChar(0xa0));
        });
    };
    // command, lines it prints
    const std::pair<QStringList, qsizetype> commands[] = {
        {{"history", "S1"}, 2}, {{"export", "--json"}, 3}, {{"yield"}, 19}};
    for (const auto& [args, lines] : commands) {
        const ToolRun got = Results(args);
        EXPECT_EQ(got.code, 0) << got.err.toStdString();
        EXPECT_FALSE(raw(got.out)) << got.out.toStdString();
        EXPECT_EQ(got.out.count('\n'), lines) << got.out.toStdString();
    }
    EXPECT_EQ(
        Results({"list"}).out.toStdString(),
        "2026-12-07T08:00:00.000Z  line-1\\u009b31m  run-a   1  S1  PASS\n"
        "2026-12-07T09:00:00.000Z  line %3\\\\  run-a   2  S1  PASS\n"
        "2026-12-07T10:00:00.000Z  line-1  run-a   3  A1\\n2026-12-07T08:00:00.000Z  line-1  "
        "run-a   9  X\\\\  PASS  FAIL  status 10 (a unit of chip 0 rejected: its unit list is "
        "too long)\n");
    EXPECT_EQ(Results({"history", "S1"}).out,
              "2026-12-07T08:00:00.000Z  line-1\\u009b31m  run-a  slot 1  socket A1  port "
              "1-1\\n2026-12-07T08:00:00.000Z  line-1  run-z  slot 1  port 1  - PASS  operator "
              "\\u001b[2Jeve  lot L7\\n  x  units 99  first pass 99 100.0%  final 99 100.0%  "
              "format,manufacture,check_config  PASS\n"
              "2026-12-07T09:00:00.000Z  line %3\\\\  run-a  slot 2  port 1-2.2  operator Jörg, "
              "\"nights\"  format,check_wp  PASS\n");
    std::vector<DriveRecord> fromJson;
    for (const QString& l : Results({"export", "--json"}).out.trimmed().split('\n')) {
        fromJson.push_back(FromJson(QJsonDocument::fromJson(l.toUtf8()).object()).value());
    }
    EXPECT_EQ(fromJson, records);
    const ToolRun unknown = Results({"history", "S\x1b]0;x\a"});
    EXPECT_EQ(unknown.err, "ufd-results: no run of a drive with serial \"S\\u001b]0;x\\u0007\"\n");
}

// export --csv on a terminal (a pseudo-terminal made by script(1)) shows the
// texts as visible text: no escape sequence reaches the terminal. Into a
// pipe the same export keeps the texts exactly (ExportsReadBack... above).
TEST_F(Sqlite, CsvOnATerminalShowsStoredTextsVisibly) {
    if (QStandardPaths::findExecutable("script").isEmpty()) {
        GTEST_SKIP() << "no script(1) to give ufd-results a terminal";
    }
    auto records = MakeRun("run-a", 1);
    records[0].Lot = QString("\x1b]0;owned\aL7") + QChar(0x9b);
    ASSERT_TRUE(ResultsStore(target).Store(records, &error)) << error.toStdString();
    ASSERT_EQ(Results({"list"}).code, 0); // station.conf written, and named in the environment
    QProcess p;
    p.start("script", {"-qec", QString(UFD_RESULTS_BIN) + " export --csv", "/dev/null"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains("\\u001b]0;owned\\u0007L7\\u009b")) << out.toStdString();
    EXPECT_FALSE(out.contains(QChar(0x1b)) || out.contains(QChar(0x9b)) || out.contains('\a'));
}

// A reader only reads: it lists the stored runs while a station holds a write
// transaction, and an empty file stays empty, with nothing made beside it.
TEST_F(Sqlite, ReadersOnlyRead) {
    ASSERT_TRUE(ResultsStore(target).Store(MakeRun("run-a", 4), &error));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "station");
        db.setDatabaseName(target.file);
        QSqlQuery q(db);
        ASSERT_TRUE(db.open() && q.exec("BEGIN IMMEDIATE") && q.exec("DELETE FROM drive_records"));
        const ToolRun during = Results({"list"});
        EXPECT_EQ(during.out.count('\n'), 4) << during.err.toStdString();
    }
    QSqlDatabase::removeDatabase("station");
    std::ofstream(dir.filePath("empty.sqlite").toStdString());
    EXPECT_EQ(Results({"export", "--csv"}, dir.filePath("empty.sqlite")).out.count('\n'), 1);
    EXPECT_EQ(QDir(dir.path()).entryList({"empty*"}), QStringList{"empty.sqlite"});
    EXPECT_EQ(QFileInfo(dir.filePath("empty.sqlite")).size(), 0);
}

// Two processes on one journal: one appends run after run while a writer
// replays it into the database and clears it. Every record arrives.
TEST_F(Sqlite, TwoProcessesNeverClearEachOthersRecords) {
    // The writer makes no directory for a records file of its setting: it is the line's.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target.file).path()));
    QProcess appender;
    appender.start(QCoreApplication::applicationFilePath(), {"--append-runs", journal, "60"});
    ResultsWriter writer(target, journal);
    do {
        writer.Submit({});
        writer.WaitIdle();
    } while (!appender.waitForFinished(5));
    writer.Submit({});
    const StoreOutcome last = writer.WaitIdle();
    EXPECT_TRUE(last.stored) << last.warning.toStdString();
    EXPECT_EQ(std::pair(appender.exitCode(), ReadAll(target).size()), std::pair(0, size_t(120)));
}
// Two databases on one server, each writer with the journal a station gives
// it (in one folder, named after its database): what "one" cannot store
// (it is not created yet) waits for it alone; two's writer stores its own run
// and never takes one's records; once one exists, its next writer brings
// them in.
TEST(Postgres, TwoDatabasesOnOneServerHaveJournalsOfTheirOwn) {
    test::PgServer server;
    UFD_SKIP_WITHOUT(server);
    QString error;
    const DatabaseTarget two = server.NewDatabase("two", &error).value();
    DatabaseTarget one = two;
    one.database = "one";
    const QTemporaryDir folder;
    const auto journal = [&](const DatabaseTarget& t) {
        return folder.filePath(JournalFileName(t));
    };
    EXPECT_NE(journal(one), journal(two));
    const auto a = MakeRun("run-a", 3), b = MakeRun("run-b", 2);
    EXPECT_TRUE(Said(Submit(one, journal(one), a)).starts_with("stored 0, waiting 3: "));
    EXPECT_EQ(Said(Submit(two, journal(two), b)), "stored 1, waiting 0: ");
    EXPECT_EQ(ReadAll(two), b);
    ASSERT_TRUE(server.NewDatabase("one", &error)) << error.toStdString();
    EXPECT_EQ(Said(Submit(one, journal(one), {})), "stored 1, waiting 0: ");
    EXPECT_EQ(ReadAll(one), a);
    EXPECT_EQ(ReadAll(two), b);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

// A real server stopped and started again between two runs: the run in
// between waits in the journal and the writer's retry brings it in without a
// further run. Then two stations start on an empty database at the same
// moment (both create the schema) and write run after run. Each record once.
TEST(Postgres, AServerRestartedAndTwoStationsAtOnceGetEveryRecordOnce) {
    test::PgServer server;
    UFD_SKIP_WITHOUT(server);
    QTemporaryDir dir;
    QString error;
    const DatabaseTarget target = server.NewDatabase("restart", &error).value(),
                         shared = server.NewDatabase("shared", &error).value();
    ResultsWriter writer(target, dir.filePath("journal.jsonl"), std::chrono::milliseconds(200));
    // What the window hears: every store the writer tries, the retries included.
    std::atomic<bool> lastStored = false;
    QObject::connect(
        &writer, &ResultsWriter::Finished, &writer,
        [&](bool stored, const QString&) { lastStored = stored; }, Qt::DirectConnection);
    const auto a = MakeRun("run-a", 16), b = MakeRun("run-b", 16), c = MakeRun("run-c", 16);
    writer.Submit(a);
    EXPECT_EQ(Said(writer.WaitIdle()), "stored 1, waiting 0: ");
    ASSERT_TRUE(server.Stop());
    writer.Submit(b);
    const std::string down = Said(writer.WaitIdle());
    EXPECT_TRUE(
        down.starts_with("stored 0, waiting 16: Results not stored in postgresql://ufd@127.0.0.1:"))
        << down;
    ASSERT_TRUE(server.Start());
    for (int i = 0; i < 600 && !lastStored; ++i) {
        QThread::msleep(50);
    }
    EXPECT_TRUE(lastStored) << "the retry did not bring the waiting run in";
    writer.Submit(c);
    EXPECT_TRUE(writer.WaitIdle().stored);
    EXPECT_EQ(ReadAll(target), Join({a, b, c}));
    EXPECT_FALSE(QFile::exists(dir.filePath("journal.jsonl")));
    // ufd-results with a role that may only SELECT.
    ASSERT_TRUE(
        test::Sql(target, {"CREATE ROLE reader LOGIN", "GRANT SELECT ON drive_records TO reader"}));
    const ToolRun reader = RunResults(
        dir.path(), QString("postgresql://reader@127.0.0.1:%1/restart").arg(target.port), {"list"});
    EXPECT_EQ(reader.out.count('\n'), 48) << reader.err.toStdString();
    std::vector<std::vector<DriveRecord>> runs;
    for (int i = 0; i < 20; ++i) { // run ids in the order the records are read
        runs.push_back(MakeRun(QString("run-%1").arg(i + 10), 16, i < 10 ? "line-1" : "line-2"));
    }
    const auto station = [&](size_t first) {
        ResultsWriter w(shared, dir.filePath(QString::number(first)));
        for (size_t run = first; run < first + 10; ++run) {
            w.Submit(runs[run]);
        }
        const StoreOutcome outcome = w.WaitIdle();
        EXPECT_TRUE(outcome.stored) << outcome.warning.toStdString();
    };
    { std::jthread one(station, 0), two(station, 10); }
    EXPECT_EQ(ReadAll(shared), Join(runs));
}

} // namespace
} // namespace ufd

int main(int argc, char** argv) {
    // The other process of TwoProcessesNeverClearEachOthersRecords: N runs of
    // two records, appended one run at a time.
    if (argc == 4 && std::string_view(argv[1]) == "--append-runs") {
        ufd::Journal journal(argv[2]);
        QString error;
        for (int i = 0; i < std::atoi(argv[3]); ++i) {
            if (!journal.Append(ufd::MakeRun(QString("child-%1").arg(i), 2), &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
        }
        return 0;
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
