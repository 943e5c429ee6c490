// The real ufd-station binary in --batch mode on the simulated rack: what an operator would see
// printed, and what the drives hold afterwards. Then hotplug: the station window (offscreen, real
// dependencies: the Vasket it starts itself, its waits, libquorlink on a simulated rack) while
// ufd-rack plugs and unplugs drives.
#include "config/product_config.h"
#include "results/database_target.h"
#include "station/drive_pictures.h"
#include "support/sim_rack.h"
#include "support/station_window.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <csignal>

#include <sys/resource.h>

namespace ufd {
namespace {

void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The process's rack with fresh drives, and a copy of the program directory beside it:
// Product.ini is read beside the binary, and the library is found through $ORIGIN.
struct Station {
    Station() {
        rack.Reset();
        QDir(path("bin")).removeRecursively();
        QDir().mkpath(path("bin"));
        for (const QString name : {"ufd-station", "Vasket", "libquorlink.so"}) {
            EXPECT_TRUE(QFile::copy(UFD_BIN_DIR "/" + name, path("bin/" + name)));
        }
        qputenv("UFD_NOTICE_CHANNEL", "ufd-e2e-" + QUuid::createUuid().toByteArray(QUuid::Id128));
        qputenv("XDG_DATA_HOME", path("data").toLocal8Bit()); // this test's own records
        qunsetenv("UFD_STATION_CONF");
    }
    QString path(const QString& name) const { return rack.Path(name); }
    // examples/Product.ini beside the binary (or at file), with one text replaced.
    void product(const QString& from = {}, const QString& to = {},
                 const QString& file = "bin/Product.ini") {
        QFile in(UFD_SOURCE_DIR "/examples/Product.ini");
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        Write(path(file), in.readAll().replace(from.toLatin1(), to.toLatin1()));
    }
    // A built program (its errors go to the test's); its exit code and output.
    static std::pair<int, QString> Run(const QString& program, const QStringList& args,
                                       int ms = 120000) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(ms)) << program.toStdString() << " did not finish";
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromLocal8Bit(p.readAllStandardOutput())};
    }
    // The station's exit code and output; a run that ran prints its run id first.
    std::pair<int, QString> run(const QStringList& args = {"--batch"}, int ms = 120000) const {
        return Run(path("bin/ufd-station"), args, ms);
    }

    test::SimRack& rack = test::SimRack::Shared("fast.json");
};

// The identity items alone, then the write-protect check alone, on the rack where drive 6 is
// write protected: pictures, slots 1 and 6 (runs of spaces made one), and whether drive 1 holds
// a config after. The product's ApMode chooses them, or --items does (the second time with the
// product in a file of its own). What the bytes written hold is the device and image tests'.
TEST(StationEndToEnd, EachApplicationModeRunsOnlyItsItems) {
    const QString manufacture = R"(green - | - String = V | Write = V V | "" - | - 0)";
    const QString wp = R"(red - | - - | - - | - - | Not Write Protected 245 not write protected)";
    // clang-format off
    const std::tuple<QString, QStringList, int, QString, QString, QString> cases[] = {
        {"3", {}, 0, "green green green green green green green",
         "1 Disk 0 " + manufacture, "6 Disk 5 " + manufacture},
        {"1", {"--items", "manufacture,checkconfig"}, 0, "green green green green green green green",
         "1 Disk 0 " + manufacture, "6 Disk 5 " + manufacture},
        {"5", {}, 1, "red red red red red green red",
         "1 Disk 0 " + wp, R"(6 Disk 5 green - | - - | - - | - Write Protected | - 0)"},
        {"1", {"--items", "checkwp", "--product", "elsewhere/p.ini"}, 1, "red red red red red green red",
         "1 Disk 0 " + wp, R"(6 Disk 5 green - | - - | - - | - Write Protected | - 0)"},
    };
    // clang-format on
    for (auto [mode, args, code, pictures, row1, row6] : cases) {
        SCOPED_TRACE((mode + " " + args.join(' ')).toStdString());
        Station st;
        const qsizetype elsewhere = args.indexOf("--product") + 1;
        QDir().mkpath(st.path("elsewhere"));
        st.product("ApMode=1", "ApMode=" + mode,
                   elsewhere > 0 ? args[elsewhere] : "bin/Product.ini");
        if (elsewhere > 0) {
            args[elsewhere] = st.path(args[elsewhere]);
        }
        const auto [got, out] = st.run(QStringList{"--batch"} + args);
        const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(got, code) << out.toStdString();
        // The run id, the header, 7 rows, the verdict.
        ASSERT_EQ(lines.size(), 10) << out.toStdString();
        QStringList shown;
        for (const QString& row : lines.mid(2, 7)) {
            shown << row.simplified().section(' ', 3, 3);
        }
        EXPECT_EQ(shown.join(' '), pictures);
        EXPECT_EQ((lines[2] + " / " + lines[7]).simplified().toStdString(),
                  (row1 + " / " + row6).toStdString());
        EXPECT_EQ(lines[9], code == 0 ? "Verdict: ! ALL PASS !" : "Verdict: ! FAILED !");
        // Only a run that wrote the config leaves one on the drive.
        EXPECT_EQ(st.rack.Tool({"config", "1"}).startsWith("0000  99"),
                  row1.contains("String = V"));
    }
}

// [Window] RowPerSocket through the program, drive 3 pulled: each drive on its
// socket's row, the drive at index 7 (no socket) named after the verdict. The
// records keep each drive's socket: JsonCarriesTheStationTheProductAndEachRootCause.
TEST(StationEndToEnd, SocketRowsNameTheirSocketAndTheRecordsKeepIt) {
    Station st;
    st.product();
    st.rack.Tool({"unplug", "3"});
    Write(st.path("station.conf"),
          "[Window]\nRowPerSocket=true\n[Sockets]\n1=A1\n2=A2\n3=A3\n4=A4\n5=A5\n6=A6\n");
    qputenv("UFD_STATION_CONF", st.path("station.conf").toLocal8Bit());
    const auto [code, out] = st.run();
    EXPECT_EQ(code, 1) << out.toStdString();
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    QStringList rows;
    for (const QString& line : lines.mid(2, 6)) {
        rows << line.simplified().section(' ', 0, 3);
    }
    EXPECT_EQ((rows + lines.mid(8)).join('\n').toStdString(),
              "1 A1 green V\n2 A2 green V\n3 A4 green V\n4 A5 red X\n5 A6 red X\n6 (no row) -\n"
              "Verdict: ! FAILED !\n1 drive(s) have no row on the window (drive index 7); "
              "station.conf shows them with [Sockets] labels for them");
    qunsetenv("UFD_STATION_CONF");
}

// Runs that cannot start: every box in order, then why, and exit code 2.
TEST(StationEndToEnd, RunsThatCannotStartPrintTheirBoxesInOrder) {
    const QString stop = "Message (style 16, \"UFD Manufacture Program\"): ";
    const QStringList unreadable = {stop + "Open product.ini failed -> OK",
                                    stop + "Open Product.ini failed -> OK",
                                    "Start-up failed: Open Product.ini failed"};
    const test::SimRack& rack = test::SimRack::Shared("fast.json");
    // The default database's journal, as a FIFO: reading it would never end.
    qputenv("XDG_DATA_HOME", rack.Path("data").toLocal8Bit());
    const QString fifo =
        rack.Path("data/ufd-station/") + JournalFileName(ParseDatabaseSetting("").target);
    const QString noJournal =
        "The results journal cannot be used: " + fifo + ": not a regular file";
    const QString hugeJournal = "The results journal cannot be used: " + fifo +
                                ": larger than 268435456 bytes, too large to replay";
    const QString badUrl = rack.Path("station.conf") +
                           ": [Results] Database: \"postgresql://ufd:***@/line\": not a PostgreSQL "
                           "URL of the form postgresql://user[:password]@host[:port]/database";
    const QString tooLarge =
        rack.Path("station.conf") + ": larger than 1048576 bytes: not a settings file";
    const QString twice = rack.Path("station.conf") +
                          ": [Sockets] 5: \"A1\": is socket 1's label already: sockets 1 and 5 "
                          "need labels of their own";
    // clang-format off
    const std::tuple<const char*, std::function<void(Station&)>, QStringList> cases[] = {
        {"no Product.ini", [](Station&) {}, unreadable},
        // Nothing reads these whole: not the reader, not the run record's hash.
        {"Product.ini a FIFO", [](Station& st) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(st.path("bin/Product.ini")), 0600), 0); },
         unreadable},
        {"Product.ini a link to /dev/zero", [](Station& st) {
             ASSERT_TRUE(QFile::link("/dev/zero", st.path("bin/Product.ini"))); },
         unreadable},
        {"Product.ini past its bound", [](Station& st) { st.product(); QFile f(st.path("bin/Product.ini"));
                                                         ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.resize(kMaxProductIniBytes + 1)); },
         unreadable},
        {"shares that do not add up", [](Station& st) { st.product("2nd=0.5", "2nd=0.6"); },
         {stop + "Partition Information error -> OK", "Start-up failed: Partition Information error"}},
        // 200 MB of NUL bytes (sparse): refused unread, before any drive is touched.
        {"a station.conf far too large", [](Station& st) { st.product(); QFile f(st.path("station.conf"));
                                                            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(200 << 20));
                                                            qputenv("UFD_STATION_CONF", f.fileName().toLocal8Bit()); },
         {stop + tooLarge + " -> OK", "Start-up failed: " + tooLarge}},
        {"no Vasket", [](Station& st) { st.product(); QFile::remove(st.path("bin/Vasket")); },
         {"Message (style 16): Missing important file, please reinstall the software -> OK",
          "Start-up failed: Missing important file, please reinstall the software"}},
        {"a journal that is a FIFO", [&](Station& st) { st.product(); QDir().mkpath(st.path("data/ufd-station"));
                                                       QFile::remove(fifo); ::mkfifo(fifo.toLocal8Bit(), 0600); },
         {stop + noJournal + " -> OK", "Start-up failed: " + noJournal}},
        // Sparse: refused by its size, never read whole into memory.
        {"a journal past its bound", [&](Station& st) { st.product(); QDir().mkpath(st.path("data/ufd-station"));
                                                       QFile::remove(fifo); QFile f(fifo);
                                                       ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize((256 << 20) + 1)); },
         {stop + hugeJournal + " -> OK", "Start-up failed: " + hugeJournal}},
        {"a database password", [](Station& st) { st.product();
                                                  Write(st.path("station.conf"), "[Results]\nDatabase=postgresql://ufd:s3cret@/line\n");
                                                  qputenv("UFD_STATION_CONF", st.path("station.conf").toLocal8Bit()); },
         {stop + badUrl + " -> OK", "Start-up failed: " + badUrl}},
        {"one socket label twice", [&](Station& st) { st.product();
                                                     Write(st.path("station.conf"), "[Sockets]\n1=A1\n5=A1\n");
                                                     qputenv("UFD_STATION_CONF", st.path("station.conf").toLocal8Bit()); },
         {stop + twice + " -> OK", "Start-up failed: " + twice}},
        {"no items", [](Station& st) { st.product("ApMode=1", "ApMode=0"); },
         {"Message (style 48): No items checked -> OK", "The run did not start."}},
        {"no drive", [](Station& st) { st.product();
                                       for (int i = 1; i <= 7; ++i) st.rack.Tool({"unplug", QString::number(i)}); },
         {"No drive attached: the run could not start."}},
    };
    // clang-format on
    for (const auto& [name, arrange, lines] : cases) {
        SCOPED_TRACE(name);
        Station st;
        arrange(st);
        // A hang (start-up once waited on a FIFO for good) fails here, not at the suite's timeout.
        EXPECT_EQ(st.run({"--batch"}, 15000), std::pair(2, lines.join('\n') + '\n'));
        QFile::remove(fifo);
    }
}

// Options the station cannot follow: the reason and the usage on stderr, nothing on stdout,
// exit 2, before any drive is touched.
TEST(StationEndToEnd, OptionsItCannotFollowPrintTheUsageAndExit2) {
    const std::tuple<QString, QStringList, QString> cases[] = {
        {"1", {"--batch", "--bogus"}, "unknown option \"--bogus\""},
        {"1", {"--batch", "--items"}, "--items needs a value"},
        {"1", {"--batch", "--items", "format,checkwp"}, "--items: checkwp runs alone"},
        {"1", {"--batch", "--items", "format,erase"}, "--items: unknown item \"erase\""},
        {"1", {"--json"}, "--json goes with --batch"},
        // A script's empty variable: not the program directory's product, nor an empty name.
        {"1", {"--batch", "--product", ""}, "--product must not be empty"},
        {"1", {"--batch", "--operator", ""}, "--operator must not be empty"},
        {"1", {"--batch", "--lot", " "}, "--lot must not be empty"},
        // A name that would forge a line, or reach a terminal, in what the tools print.
        {"1",
         {"--batch", "--operator", "Anna\nPASS"},
         "--operator: must not hold control characters"},
        {"1", {"--batch", "--lot", "L-7\x1b[2J"}, "--lot: must not hold control characters"},
        {"3", {"--batch", "--items", "format"}, "--items: Product.ini's ApMode=3 fixes the items"},
    };
    for (const auto& [mode, args, reason] : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        Station st;
        st.product("ApMode=1", "ApMode=" + mode);
        st.rack.ClearTrace();
        QProcess p;
        p.start(st.path("bin/ufd-station"), args);
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_TRUE(err.contains("ufd-station: " + reason)) << err.toStdString();
        // A usage error shows the usage; a refused item needs a run first, and closes it.
        EXPECT_EQ(err.contains("usage: ufd-station"), mode == "1") << err.toStdString();
        EXPECT_TRUE(st.rack.Calls("VendorR").empty());
    }
}

// --json read by a JSON parser says what the table of the same run on fresh drives says, row
// by row; the operator and lot reach every record, and the window's fields remember them.
TEST(StationEndToEnd, JsonSaysWhatTheTableSays) {
    Station st;
    st.product();
    Write(st.path("station.conf"), "[Window]\nOperatorLot=true\n");
    qputenv("UFD_STATION_CONF", st.path("station.conf").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", st.path("config").toLocal8Bit());
    const auto [jsonCode, json] =
        st.run({"--batch", "--json", "--operator", "Anna", "--lot", "L-7"});
    st.rack.Reset();
    const auto [tableCode, table] = st.run({"--batch"}); // the fields remember Anna and L-7
    qunsetenv("UFD_STATION_CONF");
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    EXPECT_EQ(std::pair(jsonCode, tableCode), std::pair(1, 1));
    EXPECT_EQ(o["exit_code"].toInt(), 1);
    EXPECT_TRUE(table.endsWith("\nVerdict: " + o["verdict"].toString() + "\n"));
    const QJsonArray drives = o["drives"].toArray();
    const QStringList rows = table.split('\n').mid(2, 7);
    ASSERT_EQ(drives.size(), rows.size()) << json.toStdString();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QJsonObject d = drives[i].toObject(), format = d["format"].toObject();
        const QString reason = d["reason"].toString();
        const QRegularExpression row(
            QString("^%1 +%2 .* %3 \\| %4 .* %5%6$")
                .arg(d["slot"].toInt())
                .arg(QRegularExpression::escape(d["row"].toString()),
                     QRegularExpression::escape(format["upper"].toString()),
                     QRegularExpression::escape(format["lower"].toString()))
                .arg(d["status"].toInt())
                .arg(reason.isEmpty() ? "" : " +" + QRegularExpression::escape(reason)));
        EXPECT_TRUE(row.match(rows[i]).hasMatch()) << rows[i].toStdString();
        EXPECT_EQ(d["index"].toInt(), i + 1);
        EXPECT_EQ(d["serial"].toString(),
                  QString("A%1%2").arg(i + 1).arg(i + 1, 6, 10, QChar('0')));
    }
    const auto [listed, records] = Station::Run(UFD_BIN_DIR "/ufd-results", {"export", "--json"});
    EXPECT_EQ(records.count(o["run_id"].toString()), 7);
    EXPECT_EQ(std::pair(records.count("\"operator\":\"Anna\""), records.count("\"lot\":\"L-7\"")),
              std::pair(qsizetype(14), qsizetype(14)));
}

// --json carries the run as the records keep it: the station, the product and its hash, the
// run's times, per drive its socket and root cause (drive 3 pulled: a socket follows its drive,
// not its place); the drive without a row is named in the message and on stderr, and the
// records keep each socket and root cause too. [Records] RequireOperatorLot refuses a batch run
// without both, with the usage.
TEST(StationEndToEnd, JsonCarriesTheStationTheProductAndEachRootCause) {
    Station st;
    st.product();
    st.rack.Tool({"unplug", "3"});
    Write(st.path("station.conf"), "[Window]\nRowPerSocket=true\n[Sockets]\n1=A1\n2=A2\n3=A3\n"
                                   "4=A4\n5=A5\n6=A6\n[Results]\nStationId=line-4\n");
    qputenv("UFD_STATION_CONF", st.path("station.conf").toLocal8Bit());
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(st.path("bin/ufd-station"), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return std::tuple(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                          QString::fromUtf8(p.readAllStandardError()));
    };
    const auto [code, json, err] = run({"--batch", "--json"});
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    const QString noRow = "1 drive(s) have no row on the window (drive index 7)";
    const QJsonArray drives = o["drives"].toArray();
    ASSERT_EQ(drives.size(), 6) << json.toStdString();
    const QJsonObject fifth = drives[3].toObject(), seventh = drives[5].toObject();
    EXPECT_EQ(std::tuple(code, o["station_id"].toString(), o["product"]["hash"].toString().size(),
                         o["started_utc"].toString().endsWith('Z'),
                         o["message"].toString().startsWith(noRow), err.contains(noRow)),
              std::tuple(1, QString("line-4"), qsizetype(64), true, true, true))
        << err.toStdString();
    EXPECT_EQ(std::tuple(fifth["socket"].toString(), fifth["first_status"].toInt(),
                         fifth["status"].toInt(), seventh["socket"].isNull(),
                         drives[0].toObject()["first_status"].isNull()),
              std::tuple(QString("A5"), 0x10, 0x10, true, true));
    const auto [listed, records] = Station::Run(UFD_BIN_DIR "/ufd-results", {"export", "--json"});
    QStringList kept; // socket:root cause
    for (const QString& line : records.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject record = QJsonDocument::fromJson(line.toUtf8()).object();
        if (record.value("run_id") == o["run_id"]) {
            kept << record.value("socket").toString("?") + ':' +
                        QString::number(record.value("first_status").toInt(-1));
        }
    }
    EXPECT_EQ(std::pair(listed, kept.join(',')),
              std::pair(0, QString("A1:-1,A2:-1,A4:-1,A5:16,A6:240,:-1")));

    Write(st.path("station.conf"), "[Records]\nRequireOperatorLot=true\n");
    st.rack.Reset();
    const auto [refused, out, why] = run({"--batch", "--operator", "Ann"});
    EXPECT_EQ(std::tuple(refused, out, why.contains("--operator and --lot are required"),
                         why.contains("usage: ufd-station")),
              std::tuple(2, QString(), true, true));
    qunsetenv("UFD_STATION_CONF");
}

// Two stations of one user, their databases in one folder: A's cannot be written (a folder
// stands where its file would be), B's (the default) can. A's rows print, then the warning,
// exit 3; B stores only its own run, and neither takes what an older version left in the one
// shared journal. Once A's database can be written, A's next run brings both its runs in, each
// drive once.
TEST(StationEndToEnd, RecordsWaitInTheJournalOfTheirOwnDatabase) {
    Station st;
    st.product();
    QDir(st.path("data")).removeRecursively();
    const QString blocked = st.path("data/ufd-station/a.sqlite");
    ASSERT_TRUE(QDir().mkpath(blocked + "/x"));
    const QByteArray confA = st.path("a.conf").toLocal8Bit();
    Write(confA, "[Results]\nDatabase=" + blocked.toUtf8() + "\n");
    const auto run = [&](const QByteArray& conf) {
        qputenv("UFD_STATION_CONF", conf);
        st.rack.Reset();
        return st.run();
    };
    const auto list = [](const QByteArray& conf) {
        qputenv("UFD_STATION_CONF", conf);
        return Station::Run(UFD_BIN_DIR "/ufd-results", {"list"}).second;
    };
    const auto [lostCode, lost] = run(confA);
    EXPECT_EQ(lostCode, 3) << lost.toStdString();
    const QRegularExpression last("\nVerdict: [^\n]*\nResults not stored in [^\n]*7 record\\(s\\) "
                                  "wait in [^\n]*/journal-[0-9a-f]{16}\\.jsonl and [^\n]*\n$");
    EXPECT_TRUE(lost.contains(last)) << lost.toStdString();
    const QString journalA = lost.section(" wait in ", 1).section(" and ", 0, 0);
    const QString unmarked = st.path("data/ufd-station/journal.jsonl");
    ASSERT_TRUE(QFile::copy(journalA, unmarked));

    const auto [nextCode, next] = run({}); // B: the default database
    EXPECT_EQ(nextCode, 1) << next.toStdString();
    const QString runA = lost.section('\n', 0, 0), listB = list({});
    QStringList rows;
    for (const QString& line : listB.split('\n', Qt::SkipEmptyParts)) {
        rows << line.split(' ', Qt::SkipEmptyParts).mid(3).join(' ');
    }
    EXPECT_EQ(rows.join(", "),
              "1 A1000001 PASS, 2 A2000002 PASS, 3 A3000003 PASS, 4 A4000004 PASS, "
              "5 A5000005 FAIL status 10 (a unit of chip 0 rejected: its unit list is too long), "
              "6 A6000006 FAIL status F0 (master boot record not written), 7 A7000007 PASS");

    ASSERT_TRUE(QDir(blocked).removeRecursively());
    EXPECT_EQ(run(confA).first, 1);
    const QString listA = list(confA);
    EXPECT_EQ(std::pair(listA.count(runA), listA.count('\n')),
              std::pair(qsizetype(7), qsizetype(14)));
    EXPECT_EQ(std::pair(QFile::exists(journalA), QFile::exists(unmarked)), std::pair(false, true));
}

// A shared records file whose directory is missing (the package not installed, or its folder
// removed): the station makes no directory (a first run as root would own it), says which step
// makes it, and keeps the records in its journal (brought in as any journal's:
// RecordsWaitInTheJournalOfTheirOwnDatabase).
TEST(StationEndToEnd, AMissingSharedRecordsDirectoryIsNotMade) {
    Station st;
    st.product();
    const QString shared = st.path("var/lib/ufd-station");
    QDir(st.path("var")).removeRecursively();
    Write(st.path("shared.conf"), "[Results]\nDatabase=" + shared.toUtf8() + "/results.sqlite\n");
    qputenv("UFD_STATION_CONF", st.path("shared.conf").toLocal8Bit());
    const auto [refused, out] = st.run();
    EXPECT_EQ(refused, 3) << out.toStdString();
    EXPECT_TRUE(out.contains("(the records directory " + shared +
                             " does not exist, and the station does not make a shared one: "
                             "installing the ufd-station package makes /var/lib/ufd-station for "
                             "group ufdstation (setup.md, step 1)): 7 record(s) wait in "))
        << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(st.path("var"))) << "a directory was made";
    qunsetenv("UFD_STATION_CONF");
}

// A disk so full that neither the database nor the journal takes a byte (a 256 KiB tmpfs, filled,
// in a mount namespace of its own): exit 3, the records said to be lost, and no empty file left.
TEST(StationEndToEnd, AFullDiskLosesTheRecordsAndSaysSo) {
    Station st;
    st.product();
    QDir().mkpath(st.path("full"));
    if (QProcess::execute(
            "unshare", {"-m", "sh", "-c", "mount -t tmpfs tmpfs \"$0\"", st.path("full")}) != 0) {
        GTEST_SKIP() << "no tmpfs in a private mount namespace here (unshare -m needs root)";
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start("unshare", {"-m", "--propagation", "private", "sh", "-c",
                        "mount -t tmpfs -o size=256k tmpfs \"$0\" && mkdir \"$0/data\" && "
                        "(dd if=/dev/zero of=\"$0/fill\" bs=4k || true) 2>/dev/null && "
                        "XDG_DATA_HOME=\"$0/data\" \"$1\" --batch; echo \"exit $?\"; "
                        "find \"$0\" -type f -empty",
                        st.path("full"), st.path("bin/ufd-station")});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QRegularExpression end("\nResults not stored in [^\n]* nor kept in the journal [^\n]*: 7 "
                                 "record\\(s\\) of this run are lost; [^\n]*\nexit 3\n$");
    EXPECT_TRUE(out.contains(end)) << out.toStdString();
}

// A reply the library cannot write fails its call (here a file size limit stops every 512-byte
// reply): the chip scan's first vendor read fails with its own code on every drive, rather than
// the scan going on with no reply or an old one.
TEST(StationEndToEnd, AReplyThatCannotBeWrittenFailsItsCall) {
    Station st;
    st.product("ApMode=1", "ApMode=2");
    QProcess p;
    p.setChildProcessModifier([] {
        const rlimit small{300, 300};
        ::setrlimit(RLIMIT_FSIZE, &small);
        ::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
    });
    p.start(st.path("bin/ufd-station"), {"--batch"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_EQ(out.split('\n')
                  .mid(2, 7)
                  .filter(QRegularExpression(" red +X \\| +Error Status = 75 "))
                  .size(),
              7)
        << out.toStdString();
}

TEST(Hotplug, PlugsUnplugsAndAKilledMonitorAreSeenAndASecondStationRefused) {
    test::SimRack& rack = test::SimRack::Shared("fast.json");
    rack.Reset();
    for (int i = 1; i <= 7; ++i) {
        rack.Tool({"unplug", QString::number(i)});
    }
    test::StationWindow window;
    ASSERT_TRUE(window.Open(StationDependencies::Real()));
    StationContext& ctx = window.ctx;
    TestFrm& frm = *window.frm;
    const auto handle = [&](int slot) { return ctx.slots.DiskSlots[slot - 1].Handle; };
    // The serial at the end of a slot's device line names its drive.
    const auto serial = [&](int slot) { return ctx.slots.DiskSlots[slot - 1].DeviceText.right(8); };
    // USB drives' handles given back since the trace was cleared (the PC's own disk is given
    // back at every discovery).
    const auto closed = [&] {
        std::vector<qint64> given;
        for (const auto& c : rack.Calls("CloseHandle")) {
            if (c.drive != 0) {
                given.push_back(c.args[0]);
            }
        }
        return given;
    };

    // Never deaf: a Vasket killed under the station is started again, and the station says so.
    const std::optional<pid_t> first = ChannelMonitor(window.channel);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(::kill(*first, SIGKILL), 0);
    const auto restarted = [&] {
        return ChannelMonitor(window.channel).value_or(*first) != *first &&
               window.MonitorStation() == ::getpid();
    };
    ASSERT_TRUE(QTest::qWaitFor(restarted, 15000)) << "the monitor was not started again";
    EXPECT_TRUE(frm.StatusLab->isVisible() &&
                frm.StatusLab->text().contains("Vasket had ended; started again"));
    // Stopped, it lives on and holds the channel, but no longer beats: said the same way, and
    // said again once it is let go on.
    const pid_t restartedPid = *ChannelMonitor(window.channel);
    ASSERT_EQ(::kill(restartedPid, SIGSTOP), 0);
    const auto says = [&](const QString& text) {
        return QTest::qWaitFor([&] { return frm.StatusLab->text() == text; }, 15000);
    };
    EXPECT_TRUE(says(QString("The monitor Vasket (process %1) does not answer: drives that come "
                             "or go are seen only after Clear")
                         .arg(restartedPid)))
        << frm.StatusLab->text().toStdString();
    ASSERT_EQ(::kill(restartedPid, SIGCONT), 0);
    EXPECT_TRUE(says("The monitor Vasket answers again")) << frm.StatusLab->text().toStdString();
    QTest::qWait(300); // the new Vasket reads the rack first

    rack.Tool({"plug", "2"});
    ASSERT_TRUE(window.WaitForDrives(1));
    EXPECT_EQ(std::pair(frm.PictureOf(0), frm.PictureOf(1)),
              std::pair(kPictureAttached, kPictureNoDrive));
    // An arrival keeps the slots, but each probe hands out a new handle: the one it replaces is
    // closed.
    const qint64 before = handle(1);
    rack.ClearTrace();
    rack.Tool({"plug", "3"});
    ASSERT_TRUE(window.WaitForDrives(2));
    EXPECT_EQ(closed(), std::vector<qint64>{before});
    rack.Tool({"plug", "4"});
    ASSERT_TRUE(window.WaitForDrives(3));
    const std::vector<qint64> held = {handle(1), handle(2), handle(3)};
    rack.ClearTrace();
    rack.Tool({"unplug", "3"});
    ASSERT_TRUE(window.WaitForDrives(2));
    EXPECT_EQ(closed(), held) << "every handle is released before rediscovery";
    EXPECT_EQ(serial(1) + serial(2), "A2000002A4000004");
    EXPECT_EQ(std::pair(frm.PictureOf(1), frm.PictureOf(2)),
              std::pair(kPictureAttached, kPictureNoDrive));

    // A second station on the same channel refuses before starting a monitor of its own; this
    // one keeps its channel and its monitor.
    QProcess second;
    second.start(QStringLiteral(UFD_BIN_DIR "/ufd-station"), {"--batch"});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 2);
    EXPECT_EQ(QString::fromLocal8Bit(second.readAllStandardOutput()).section('\n', 0, 0),
              "Message (style 16, \"UFD Manufacture Program\"): Another station is already "
              "running on the notice channel \"" +
                  window.channel +
                  "\". Close it first, or start this one with its own channel: set "
                  "UFD_NOTICE_CHANNEL to another name. -> OK");
    EXPECT_EQ(window.MonitorStation(), ::getpid());
    rack.Tool({"unplug", "4"});
    ASSERT_TRUE(window.WaitForDrives(1));
    EXPECT_EQ(serial(1), "A2000002");
    window.frm.reset();
}

} // namespace
} // namespace ufd
